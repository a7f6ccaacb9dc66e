/*
 * Gives the shared device input a loop that copies each packet into an AudioBuffer and hands it to
 * the callback on the input's thread. The rate and channel count go to the device as options and
 * are stamped on each buffer.
 */
#include "platform/media/DeviceAudioSource.h"

#include "platform/Log.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstring>

namespace platform {

DeviceAudioSource::DeviceAudioSource(std::string format, std::string device, int32_t sampleRate, int32_t channels)
    : m_input(std::move(format), std::move(device), "microphone"), m_rate(sampleRate), m_channels(channels)
{
}

DeviceAudioSource::~DeviceAudioSource()
{
    // Joins the reader while m_rate and m_channels, which it reads, still exist: m_input is
    // declared first and so destroyed after them.
    stop();
}

std::string DeviceAudioSource::lastError() const
{
    return m_input.lastError();
}

bool DeviceAudioSource::start(BufferCallback onBuffer)
{
    const std::map<std::string, std::string> options = {{"sample_rate", std::to_string(m_rate)},
                                                        {"channels", std::to_string(m_channels)}};
    return m_input.start(options, [this, onBuffer = std::move(onBuffer)](AVFormatContext* input,
                                                                         const std::atomic<bool>& stopping) {
        AVPacket* packet = av_packet_alloc();
        while (!stopping && av_read_frame(input, packet) >= 0) {
            // Both inputs deliver interleaved signed 16-bit little-endian PCM.
            AudioBuffer buffer;
            buffer.sampleRate = m_rate;
            buffer.channels = m_channels;
            // Counts samples over all channels: 3528 bytes of stereo give 1764 samples, or 882 per
            // channel. An odd last byte is dropped.
            buffer.samples.resize(size_t(packet->size) / sizeof(int16_t));
            std::memcpy(buffer.samples.data(), packet->data, buffer.samples.size() * sizeof(int16_t));
            buffer.captureTimeMs = mediaClockMs();
            onBuffer(buffer);
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
    });
}

void DeviceAudioSource::stop()
{
    m_input.stop();
}

} // namespace platform
