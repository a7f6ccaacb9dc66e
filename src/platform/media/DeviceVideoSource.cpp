#include "platform/media/DeviceVideoSource.h"

#include "platform/Log.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <mutex>

namespace platform {

namespace {
int interruptWhenStopped(void* flag)
{
    return static_cast<std::atomic<bool>*>(flag)->load() ? 1 : 0;
}
} // namespace

DeviceVideoSource::DeviceVideoSource(std::string device, int32_t width, int32_t height, int32_t framesPerSecond)
    : m_device(std::move(device)), m_width(width & ~1), m_height(height & ~1), m_fps(framesPerSecond)
{
}

DeviceVideoSource::~DeviceVideoSource()
{
    stop();
}

std::string DeviceVideoSource::lastError() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_error;
}

bool DeviceVideoSource::start(FrameCallback onFrame)
{
    stop();
    static std::once_flag registered;
    std::call_once(registered, [] { avdevice_register_all(); });
    m_stop = false;
    const AVInputFormat* format = av_find_input_format("video4linux2");
    AVFormatContext* input = avformat_alloc_context();
    if (!format || !input) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_error = "no V4L2 input in libavdevice";
        avformat_free_context(input);
        return false;
    }
    input->interrupt_callback = AVIOInterruptCB{interruptWhenStopped, &m_stop};
    AVDictionary* options = nullptr;
    av_dict_set(&options, "framerate", std::to_string(m_fps).c_str(), 0);
    const int rc = avformat_open_input(&input, m_device.c_str(), format, &options);
    av_dict_free(&options);
    if (rc < 0) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_error = "cannot open camera " + m_device;
        VLOG_ERROR("cannot open camera %s", m_device.c_str());
        return false;
    }
    m_thread = std::thread([this, onFrame = std::move(onFrame), input] { run(onFrame, input); });
    return true;
}

void DeviceVideoSource::run(FrameCallback onFrame, AVFormatContext* input)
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
    if (!decoder) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_error = "camera delivers nothing we can decode";
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* picture = av_frame_alloc();
    SwsContext* scaler = nullptr;
    while (decoder && !m_stop && av_read_frame(input, packet) >= 0) {
        if (packet->stream_index == index && avcodec_send_packet(decoder, packet) >= 0) {
            while (avcodec_receive_frame(decoder, picture) >= 0) {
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
    sws_freeContext(scaler);
    av_frame_free(&picture);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&input);
}

void DeviceVideoSource::stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace platform
