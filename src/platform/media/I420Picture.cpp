/*
 * Checks a frame's planes against its size, fetches a scaler kept from the previous call and has
 * libswscale write RGBA straight into a new picture.
 */
#include "platform/media/I420Picture.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace platform {

I420Picture::~I420Picture() { sws_freeContext(m_scaler); }

std::optional<Image> I420Picture::convert(const VideoFrame& frame)
{
    // A 4 x 4 frame needs 16 + 2 * 4 = 24 bytes; with fewer, the scaler would read past the
    // buffer.
    if (frame.width <= 0 || frame.height <= 0
        || frame.i420.size() < size_t(frame.width) * frame.height + 2 * size_t(frame.width / 2) * (frame.height / 2))
        return std::nullopt;
    // Frees and replaces the old scaler when the size changes.
    m_scaler = sws_getCachedContext(m_scaler, frame.width, frame.height, AV_PIX_FMT_YUV420P, frame.width, frame.height,
                                    AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!m_scaler)
        return std::nullopt;
    Image picture(frame.width, frame.height);
    const uint8_t* planes[3] = {frame.y(), frame.u(), frame.v()};
    const int strides[3] = {frame.width, frame.width / 2, frame.width / 2};
    uint8_t* target[1] = {picture.mutableBytes()};
    const int targetStride[1] = {frame.width * 4};
    sws_scale(m_scaler, planes, strides, 0, frame.height, target, targetStride);
    return picture;
}

} // namespace platform
