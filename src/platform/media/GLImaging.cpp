#include "platform/media/GLImaging.h"

#include "platform/Log.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

namespace platform {

namespace {

std::atomic<bool> g_initialised{false};

// One scaler reused while frame and view sizes stay (the shared texture's
// stand-in); the main thread draws, the lock only guards a stray caller.
struct Scaler {
    std::mutex lock;
    SwsContext* context = nullptr;
    std::vector<uint8_t> upright;  // the frame turned upright, padded at its end
};

// libswscale's vector code reads whole blocks past a row's end (FFmpeg pads
// its own buffers by this much); a caller's frame has no such padding.
constexpr size_t kScalerReadPadding = 64;

Scaler& TheScaler()
{
    static Scaler scaler;
    return scaler;
}

} // namespace

void initGLImaging()
{
    g_initialised = true;
}

bool drawGLImagingFrame(int frameWidth, int frameHeight, const uint8_t* rgb, size_t length, int viewWidth,
                        int viewHeight, Image& surface)
{
    if (!g_initialised) {
        VLOG_WARN("glBindTexture start %u %d", 0x0502u, 1);
        return false;
    }
    const bool sizesValid = frameWidth > 0 && frameHeight > 0 && frameWidth <= kMaxImagingTextureSize
        && frameHeight <= kMaxImagingTextureSize && viewWidth > 0 && viewHeight > 0
        && viewWidth <= kMaxImagingTextureSize && viewHeight <= kMaxImagingTextureSize;
    // A frame shorter than its stated size would be read past its end.
    if (!sizesValid || rgb == nullptr || length != size_t(frameWidth) * size_t(frameHeight) * 3) {
        VLOG_WARN("glTexImage2D start %u %d", 0x0501u, frameWidth);
        return false;
    }
    Scaler& scaler = TheScaler();
    std::scoped_lock hold(scaler.lock);
    scaler.context = sws_getCachedContext(scaler.context, frameWidth, frameHeight, AV_PIX_FMT_RGB24, viewWidth,
                                          viewHeight, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (scaler.context == nullptr) {
        VLOG_WARN("glTexImage2D start %u %d", 0x0505u, frameWidth);
        return false;
    }
    Image picture(viewWidth, viewHeight);
    std::vector<uint8_t> rgba(size_t(viewWidth) * size_t(viewHeight) * 4);
    // The frame's first row is the bottom of the view. Its rows are copied
    // upright into a buffer the scaler may read past the end of; reading the
    // caller's frame bottom up instead would end on its last byte.
    const size_t row = size_t(frameWidth) * 3;
    scaler.upright.resize(length + kScalerReadPadding);
    for (int y = 0; y < frameHeight; ++y)
        std::memcpy(scaler.upright.data() + size_t(y) * row, rgb + size_t(frameHeight - 1 - y) * row, row);
    const uint8_t* source[1] = {scaler.upright.data()};
    const int sourceStride[1] = {int(row)};
    uint8_t* target[1] = {rgba.data()};
    const int targetStride[1] = {viewWidth * 4};
    sws_scale(scaler.context, source, sourceStride, 0, frameHeight, target, targetStride);
    for (int y = 0; y < viewHeight; ++y)
        for (int x = 0; x < viewWidth; ++x) {
            const uint8_t* p = &rgba[(size_t(y) * size_t(viewWidth) + size_t(x)) * 4];
            picture.setPixel(x, y, {p[0], p[1], p[2], 255});
        }
    surface = std::move(picture);
    return true;
}

} // namespace platform
