/*
 * Runs a camera's packets through a decoder and a scaler, and hands each picture to the callback
 * as an I420 frame of one fixed size. start() only opens the device; finding the stream and
 * opening its decoder happen in run(), on the input's thread. The decoder, scaler, packet and
 * picture live entirely inside run(), so they need no lock. The callback runs on that thread too,
 * and a slow one delays the next read.
 */
#include "platform/media/DeviceVideoSource.h"

#include "platform/Log.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <mutex>

namespace platform {

// Sizes are rounded down to even, 641 to 640, because the chroma planes have half the width and
// height.
DeviceVideoSource::DeviceVideoSource(std::string device, int32_t width, int32_t height, int32_t framesPerSecond)
    : m_input("video4linux2", std::move(device), "camera"), m_width(width & ~1), m_height(height & ~1),
      m_fps(framesPerSecond)
{
}

DeviceVideoSource::~DeviceVideoSource()
{
    stop();
}

std::string DeviceVideoSource::lastError() const
{
    return m_input.lastError();
}

bool DeviceVideoSource::start(FrameCallback onFrame)
{
    return m_input.start({{"framerate", std::to_string(m_fps)}},
                         [this, onFrame = std::move(onFrame)](AVFormatContext* input,
                                                              const std::atomic<bool>& stopping) {
                             run(onFrame, input, stopping);
                         });
}

void DeviceVideoSource::run(const FrameCallback& onFrame, AVFormatContext* input, const std::atomic<bool>& stopping)
{
    avformat_find_stream_info(input, nullptr);
    const int index = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    AVCodecContext* decoder = nullptr;
    if (index >= 0) {
        const AVCodec* codec = avcodec_find_decoder(input->streams[index]->codecpar->codec_id);
        decoder = codec ? avcodec_alloc_context3(codec) : nullptr;
        if (decoder) {
            avcodec_parameters_to_context(decoder, input->streams[index]->codecpar);
            if (avcodec_open2(decoder, codec, nullptr) < 0)
                avcodec_free_context(&decoder);
        }
    }
    // start() does not wait for this, so a caller that got true learns of it only from
    // lastError(). The loop below is then skipped and the thread ends.
    if (!decoder)
        m_input.setError("camera delivers nothing we can decode");
    AVPacket* packet = av_packet_alloc();
    AVFrame* picture = av_frame_alloc();
    SwsContext* scaler = nullptr;
    while (decoder && !stopping && av_read_frame(input, packet) >= 0) {
        if (packet->stream_index == index && avcodec_send_packet(decoder, packet) >= 0) {
            // One packet may yield no picture yet or several, so the decoder is emptied before the
            // next read.
            while (avcodec_receive_frame(decoder, picture) >= 0) {
                // The scaler is reused while the picture's size and format stay the same, and
                // replaced when either changes.
                scaler = sws_getCachedContext(scaler, picture->width, picture->height, AVPixelFormat(picture->format),
                                              m_width, m_height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr,
                                              nullptr);
                if (!scaler)
                    break;
                VideoFrame frame;
                frame.allocate(m_width, m_height);
                uint8_t* planes[3] = {frame.y(), frame.u(), frame.v()};
                int strides[3] = {m_width, m_width / 2, m_width / 2};
                sws_scale(scaler, picture->data, picture->linesize, 0, picture->height, planes, strides);
                frame.captureTimeMs = mediaClockMs();
                onFrame(frame);
            }
        }
        av_packet_unref(packet);
    }
    // These calls all accept null, so this also cleans up when no decoder was opened or no picture
    // arrived.
    sws_freeContext(scaler);
    av_frame_free(&picture);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
}

void DeviceVideoSource::stop()
{
    m_input.stop();
}

} // namespace platform
