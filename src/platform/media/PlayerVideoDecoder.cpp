/*
 * Turns H.264 packets into scaled pictures in cairo's pixel layout. openVideoDecoder() tries to
 * make a node and posts the outcome; decode() then feeds one packet, drains the finished frames
 * and passes the wanted ones to convert(). There conversionTargetFor() picks the part of the frame
 * and its size, the crop moves plane pointers, and swscale does the rest. The node keeps its
 * frames and scaler from picture to picture.
 */
#include "platform/media/PlayerVideoDecoder.h"

#include "platform/Log.h"
#include "platform/media/VideoDecoderWatch.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <cmath>

namespace platform {

namespace {

std::atomic<uint64_t> g_pictureConversions{0};

// The part of the stream's picture a placement shows, widened to whole
// chroma samples so that each of its planes starts on one, and the pixels
// it is drawn on.
struct ConversionTarget {
    VideoPicture::Part part;
    int width = 0;
    int height = 0;
};

// Divides the placement by the drawing scale to find the source samples it shows, and falls back
// to the whole picture at its own size when that gives no usable part. Width and height must be
// above zero, which convert() checks first.
ConversionTarget conversionTargetFor(const VideoPlacement& placement, int width, int height,
                                     const AVPixFmtDescriptor* format)
{
    const ConversionTarget whole{{0, 0, width, height}, width, height};
    const double values[] = {placement.drawnWidth, placement.drawnHeight, placement.shownX,
                             placement.shownY,     placement.shownWidth,  placement.shownHeight};
    // Converting a NaN to int is undefined, and infinities can make one by division.
    const bool finite = std::all_of(std::begin(values), std::end(values), [](double v) { return std::isfinite(v); });
    if (placement.empty() || !finite)
        return whole;
    // Hardware frames have no sample planes in memory to point into, and samples of bitstream
    // formats need not start on a byte.
    if (!format || (format->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM)))
        return whole;
    const double sx = placement.drawnWidth / width, sy = placement.drawnHeight / height;
    auto down = [](double at, int align, int limit) {
        const int v = int(std::clamp(std::floor(at), 0.0, double(limit)));
        return v - v % align;
    };
    // The limit wins over the alignment: on a side of 1079 with align 2, 1079 rounds up to 1080
    // and comes back to 1079.
    auto up = [](double at, int align, int limit) {
        const int v = int(std::clamp(std::ceil(at), 0.0, double(limit)));
        return std::min(limit, (v + align - 1) / align * align);
    };
    const int alignX = 1 << format->log2_chroma_w, alignY = 1 << format->log2_chroma_h;
    const int x0 = down(placement.shownX / sx, alignX, width);
    const int x1 = up((placement.shownX + placement.shownWidth) / sx, alignX, width);
    const int y0 = down(placement.shownY / sy, alignY, height);
    const int y1 = up((placement.shownY + placement.shownHeight) / sy, alignY, height);
    if (x1 <= x0 || y1 <= y0)
        return whole;
    // The size comes from the widened part, so the placement's scale is kept. A 1920 wide picture
    // drawn 960 wide has sx 0.5; showing 200 from 50.4 gives x0 100 and x1 501, widened to 502 for
    // 4:2:0, so 402 samples become 201 pixels.
    const double drawnWidth = std::round((x1 - x0) * sx), drawnHeight = std::round((y1 - y0) * sy);
    if (drawnWidth < 1 || drawnHeight < 1 || drawnWidth > PlayerVideoDecoder::kLargestSide ||
        drawnHeight > PlayerVideoDecoder::kLargestSide)
        return whole;
    return {{x0, y0, x1 - x0, y1 - y0}, int(drawnWidth), int(drawnHeight)};
}

} // namespace

uint64_t PlayerVideoDecoder::conversionsMade() { return g_pictureConversions.load(); }

std::unique_ptr<PlayerVideoDecoder> PlayerVideoDecoder::openVideoDecoder(const AVCodecParameters* stream,
                                                                         const Options& options,
                                                                         PlayerMessageQueue& queue)
{
    std::unique_ptr<PlayerVideoDecoder> node;
    if (options.videotoolbox && stream)
        node = makeNode(*stream, options);
    if (!node)
        VLOG_WARN("vtb fail!!! switch to ffmpeg decode!!!! ");
    // post() tests for the abort again under its own lock, so an abort between the two calls still
    // leaves nothing queued.
    if (!queue.aborted())
        queue.post(PlayerMessageQueue::kVideoDecoderOpened, node ? 1 : 0);
    return node;
}

std::unique_ptr<PlayerVideoDecoder> PlayerVideoDecoder::makeNode(const AVCodecParameters& stream,
                                                                 const Options& options)
{
    if (stream.codec_id != AV_CODEC_ID_H264) {
        VLOG_WARN("Videotoolbox-pipeline:open_video_decoder: not H264");
        return nullptr;
    }
    std::unique_ptr<PlayerVideoDecoder> node(new PlayerVideoDecoder);
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVDictionary* settings = nullptr;
    for (const auto& [key, value] : options.codecOptions)
        av_dict_set(&settings, key.c_str(), value.c_str(), 0);
    // The chain stops at the first step that fails; the node's destructor then frees what was
    // made, as its pointers start null and FFmpeg's free calls accept that.
    bool made = codec != nullptr && (node->m_context = avcodec_alloc_context3(codec)) != nullptr
                && avcodec_parameters_to_context(node->m_context, &stream) >= 0
                && avcodec_open2(node->m_context, codec, &settings) >= 0
                && (node->m_frame = av_frame_alloc()) != nullptr && (node->m_part = av_frame_alloc()) != nullptr;
    av_dict_free(&settings);
    if (!made) {
        VLOG_WARN("could not init video tool box decoder !!!");
        VideoDecoderWatch::instance().forceStop();
        return nullptr;
    }
    return node;
}

PlayerVideoDecoder::~PlayerVideoDecoder()
{
    sws_freeContext(m_scaler);
    av_frame_free(&m_part);
    av_frame_free(&m_frame);
    avcodec_free_context(&m_context);
}

bool PlayerVideoDecoder::decode(const AVPacket* packet, const VideoPlacement& placement,
                                const std::function<bool()>& wanted, std::vector<VideoPicturePtr>& pictures)
{
    if (avcodec_send_packet(m_context, packet) < 0)
        return false;
    // A packet can complete no picture or several. Draining until the decoder has no more also
    // keeps it from refusing the next packet for want of room.
    while (avcodec_receive_frame(m_context, m_frame) >= 0) {
        // A picture nobody will see costs its decoding only.
        if (!wanted || wanted()) {
            if (VideoPicturePtr picture = convert(*m_frame, placement))
                pictures.push_back(std::move(picture));
        }
        av_frame_unref(m_frame);
    }
    return true;
}

VideoPicturePtr PlayerVideoDecoder::convert(AVFrame& frame, const VideoPlacement& placement)
{
    if (frame.width <= 0 || frame.height <= 0)
        return nullptr;
    ConversionTarget target
        = conversionTargetFor(placement, frame.width, frame.height, av_pix_fmt_desc_get(AVPixelFormat(frame.format)));
    // The part as a frame of its own: the same planes, each started at the
    // part's first sample.
    const VideoPicture::Part whole{0, 0, frame.width, frame.height};
    const AVFrame* source = &frame;
    // Lets go of the previous picture's buffers, since av_frame_ref needs an empty destination.
    av_frame_unref(m_part);
    if (target.part != whole) {
        bool cropped = av_frame_ref(m_part, &frame) >= 0;
        if (cropped) {
            m_part->crop_left = size_t(target.part.x);
            m_part->crop_top = size_t(target.part.y);
            m_part->crop_right = size_t(frame.width - target.part.x - target.part.width);
            m_part->crop_bottom = size_t(frame.height - target.part.y - target.part.height);
            // Without the unaligned flag FFmpeg may round the left crop down for alignment, and
            // the pixels would no longer match target.part.
            cropped = av_frame_apply_cropping(m_part, AV_FRAME_CROP_UNALIGNED) >= 0;
        }
        if (cropped)
            source = m_part;
        else
            target = {whole, frame.width, frame.height};
    }
    // Scaled and turned into cairo's pixel layout in one pass; the stream's
    // pictures carry no alpha, and the view draws them as opaque.
    m_scaler = sws_getCachedContext(m_scaler, source->width, source->height, AVPixelFormat(source->format),
                                    target.width, target.height, AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr, nullptr,
                                    nullptr);
    // sws_getCachedContext frees the old context when sizes or format change, so after a failure
    // m_scaler is null and the next picture starts afresh.
    if (!m_scaler)
        return nullptr;
    const size_t align = PictureBufferPool::kRowAlignment;
    // Rounds the row up to the alignment: if that were 64, 201 pixels of 4 bytes would take 804
    // bytes and the stride would be 832.
    const size_t stride = (size_t(target.width) * 4 + align - 1) / align * align;
    std::shared_ptr<uint8_t> pixels = m_buffers->take(stride * size_t(target.height));
    if (!pixels)
        return nullptr;
    uint8_t* rows[4] = {pixels.get(), nullptr, nullptr, nullptr};
    const int rowStrides[4] = {int(stride), 0, 0, 0};
    sws_scale(m_scaler, source->data, source->linesize, 0, source->height, rows, rowStrides);
    ++g_pictureConversions;
    return VideoPicture::ofPixels(frame.width, frame.height, target.part, target.width, target.height, int(stride),
                                  std::move(pixels));
}

} // namespace platform
