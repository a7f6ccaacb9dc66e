#include "platform/media/AudioDeviceSink.h"

#include <algorithm>
#include <vector>

namespace platform {

std::unique_ptr<AudioOutputSink> AudioDeviceSink::open(const std::string& output, double sampleRate, uint32_t channels)
{
    return open(PlayerAudioSink::open(output, int32_t(sampleRate), int32_t(channels)), sampleRate, channels);
}

std::unique_ptr<AudioOutputSink> AudioDeviceSink::open(std::unique_ptr<PlayerAudioSink> device, double sampleRate,
                                                       uint32_t channels)
{
    if (!device || sampleRate <= 0 || channels == 0)
        return nullptr;
    return std::unique_ptr<AudioOutputSink>(new AudioDeviceSink(std::move(device), sampleRate, channels));
}

AudioDeviceSink::AudioDeviceSink(std::unique_ptr<PlayerAudioSink> device, double sampleRate, uint32_t channels)
    : m_device(std::move(device))
    , m_channels(channels)
    , m_leadSamples(size_t(sampleRate * 0.2) * channels)
    , m_rate(sampleRate)
    // Small pieces (5 ms): a piece is counted unheard until the device has
    // taken all of it, so its size bounds how far behind the position can
    // read while a write waits.
    , m_pieceSamples(std::max<size_t>(64, size_t(sampleRate / 200)) * channels)
{
    m_writer = std::thread([this] { drain(); });
}

AudioDeviceSink::~AudioDeviceSink()
{
    {
        std::lock_guard lock(m_lock);
        m_quit = true;
    }
    m_device->abort();
    m_wake.notify_all();
    m_writer.join();
}

uint64_t AudioDeviceSink::framesWanted()
{
    std::lock_guard lock(m_lock);
    return m_queued.size() < m_leadSamples ? (m_leadSamples - m_queued.size()) / m_channels : 0;
}

void AudioDeviceSink::write(std::span<const int16_t> samples)
{
    {
        std::lock_guard lock(m_lock);
        m_queued.insert(m_queued.end(), samples.begin(), samples.end());
    }
    m_wake.notify_one();
}

void AudioDeviceSink::drain()
{
    std::vector<int16_t> chunk;
    for (;;) {
        {
            std::unique_lock lock(m_lock);
            m_wake.wait(lock, [&] { return m_quit || !m_queued.empty(); });
            if (m_quit)
                return;
            const size_t n = std::min<size_t>(m_queued.size(), m_pieceSamples);
            chunk.assign(m_queued.begin(), m_queued.begin() + std::ptrdiff_t(n));
            m_queued.erase(m_queued.begin(), m_queued.begin() + std::ptrdiff_t(n));
            m_writing = n;
        }
        const bool written = m_device->write(chunk);
        {
            std::lock_guard lock(m_lock);
            m_writing = 0;
        }
        if (!written)
            return;
    }
}

uint64_t AudioDeviceSink::framesUnheard()
{
    size_t samples = 0;
    {
        std::lock_guard lock(m_lock);
        samples = m_queued.size() + m_writing;
    }
    const auto latency = m_device->latency();
    return samples / m_channels + uint64_t(std::max<int64_t>(0, int64_t(double(latency.count()) * m_rate / 1e6)));
}

} // namespace platform
