#include "platform/media/DeviceAudioSource.h"

#include "platform/Log.h"

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
}

#include <cstring>

namespace platform {

namespace {
int interruptWhenStopped(void* flag)
{
    return static_cast<std::atomic<bool>*>(flag)->load() ? 1 : 0;
}
} // namespace

DeviceAudioSource::DeviceAudioSource(std::string format, std::string device, int32_t sampleRate, int32_t channels)
    : m_format(std::move(format)), m_device(std::move(device)), m_rate(sampleRate), m_channels(channels)
{
}

DeviceAudioSource::~DeviceAudioSource()
{
    stop();
}

std::string DeviceAudioSource::lastError() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_error;
}

bool DeviceAudioSource::start(BufferCallback onBuffer)
{
    stop();
    static std::once_flag registered;
    std::call_once(registered, [] { avdevice_register_all(); });
    m_stop = false;
    const AVInputFormat* format = av_find_input_format(m_format.c_str());
    AVFormatContext* input = avformat_alloc_context();
    if (!format || !input) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_error = "no " + m_format + " input in libavdevice";
        avformat_free_context(input);
        return false;
    }
    input->interrupt_callback = AVIOInterruptCB{interruptWhenStopped, &m_stop};
    AVDictionary* options = nullptr;
    av_dict_set(&options, "sample_rate", std::to_string(m_rate).c_str(), 0);
    av_dict_set(&options, "channels", std::to_string(m_channels).c_str(), 0);
    const int rc = avformat_open_input(&input, m_device.c_str(), format, &options);
    av_dict_free(&options);
    if (rc < 0) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_error = "cannot open microphone " + m_device;
        VLOG_ERROR("cannot open microphone %s (%s)", m_device.c_str(), m_format.c_str());
        return false;
    }
    m_thread = std::thread([this, onBuffer = std::move(onBuffer), input]() mutable {
        AVPacket* packet = av_packet_alloc();
        while (!m_stop && av_read_frame(input, packet) >= 0) {
            // Both inputs deliver interleaved signed 16-bit little-endian PCM.
            AudioBuffer buffer;
            buffer.sampleRate = m_rate;
            buffer.channels = m_channels;
            buffer.samples.resize(size_t(packet->size) / sizeof(int16_t));
            std::memcpy(buffer.samples.data(), packet->data, buffer.samples.size() * sizeof(int16_t));
            buffer.captureTimeMs = mediaClockMs();
            onBuffer(buffer);
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
        avformat_close_input(&input);
    });
    return true;
}

void DeviceAudioSource::stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace platform
