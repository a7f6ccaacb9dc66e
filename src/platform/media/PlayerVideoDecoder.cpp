#include "platform/media/PlayerVideoDecoder.h"

#include "platform/Log.h"
#include "platform/media/VideoDecoderWatch.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
#include <libswscale/swscale.h>
}

namespace platform {

std::unique_ptr<PlayerVideoDecoder> PlayerVideoDecoder::openVideoDecoder(const AVCodecParameters* stream,
                                                                         const Options& options,
                                                                         PlayerMessageQueue& queue)
{
    std::unique_ptr<PlayerVideoDecoder> node;
    if (options.videotoolbox && stream)
        node = makeNode(*stream, options);
    if (!node)
        VLOG_WARN("vtb fail!!! switch to ffmpeg decode!!!! ");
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
    bool made = codec != nullptr && (node->m_context = avcodec_alloc_context3(codec)) != nullptr
                && avcodec_parameters_to_context(node->m_context, &stream) >= 0
                && avcodec_open2(node->m_context, codec, &settings) >= 0 && (node->m_frame = av_frame_alloc()) != nullptr;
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
    av_frame_free(&m_frame);
    avcodec_free_context(&m_context);
}

bool PlayerVideoDecoder::decode(const AVPacket* packet, std::vector<Image>& pictures)
{
    if (avcodec_send_packet(m_context, packet) < 0)
        return false;
    while (avcodec_receive_frame(m_context, m_frame) >= 0) {
        Image picture;
        if (convert(*m_frame, picture))
            pictures.push_back(std::move(picture));
        av_frame_unref(m_frame);
    }
    return true;
}

bool PlayerVideoDecoder::convert(const AVFrame& frame, Image& picture)
{
    if (frame.width <= 0 || frame.height <= 0)
        return false;
    m_scaler = sws_getCachedContext(m_scaler, frame.width, frame.height, AVPixelFormat(frame.format), frame.width,
                                    frame.height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!m_scaler)
        return false;
    // Straight into the picture's pixels: a source without alpha comes out
    // opaque.
    picture = Image(frame.width, frame.height);
    uint8_t* target[1] = {picture.mutableBytes()};
    const int targetStride[1] = {frame.width * 4};
    sws_scale(m_scaler, frame.data, frame.linesize, 0, frame.height, target, targetStride);
    return true;
}

} // namespace platform
