#include "platform/media/AudioDeviceSink.h"

#include <algorithm>
#include <chrono>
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

void AudioDeviceSink::start()
{
    {
        std::lock_guard lock(m_lock);
        m_paused = false;
    }
    m_wake.notify_all();
}

void AudioDeviceSink::pause()
{
    std::unique_lock lock(m_lock);
    if (m_paused)
        return;
    m_paused = true;
    m_pauseDone = false;
    m_wake.notify_all();
    awaitWriter(lock);
}

void AudioDeviceSink::flush()
{
    std::unique_lock lock(m_lock);
    m_queued.clear();
    m_flushWanted = true;
    m_wake.notify_all();
    awaitWriter(lock);
}

void AudioDeviceSink::awaitWriter(std::unique_lock<std::mutex>& lock)
{
    // A write in progress ends within a piece on a device that plays; the
    // bound is only for one that does not.
    m_writerDone.wait_for(lock, std::chrono::milliseconds(100),
                          [&] { return m_quit || (!m_flushWanted && (!m_paused || m_pauseDone)); });
}

void AudioDeviceSink::silenceDevice(std::unique_lock<std::mutex>& lock, bool keep)
{
    const auto latency = m_device->latency();
    lock.unlock();
    m_device->flush();
    lock.lock();
    if (keep) {
        const auto unplayed = size_t(double(std::max<int64_t>(0, latency.count())) * m_rate / 1e6) * m_channels;
        const size_t n = std::min(unplayed, m_played.size());
        m_queued.insert(m_queued.begin(), m_played.end() - std::ptrdiff_t(n), m_played.end());
    }
    m_played.clear();
    m_deviceEmpty = true;
}

void AudioDeviceSink::drain()
{
    // More than the device can hold unplayed.
    const size_t playedKept = size_t(m_rate) * m_channels;
    std::vector<int16_t> chunk;
    for (;;) {
        {
            std::unique_lock lock(m_lock);
            m_wake.wait(lock, [&] {
                return m_quit || m_flushWanted || (m_paused && !m_pauseDone) || (!m_paused && !m_queued.empty());
            });
            if (m_quit)
                return;
            if (m_flushWanted || (m_paused && !m_pauseDone)) {
                const bool flushing = m_flushWanted;
                silenceDevice(lock, !flushing);
                if (flushing) {
                    m_queued.clear();
                    m_flushWanted = false;
                }
                if (m_paused)
                    m_pauseDone = true;
                m_writerDone.notify_all();
                continue;
            }
            const size_t n = std::min<size_t>(m_queued.size(), m_pieceSamples);
            chunk.assign(m_queued.begin(), m_queued.begin() + std::ptrdiff_t(n));
            m_queued.erase(m_queued.begin(), m_queued.begin() + std::ptrdiff_t(n));
            m_writing = n;
            m_deviceEmpty = false;
        }
        const bool written = m_device->write(chunk);
        {
            std::lock_guard lock(m_lock);
            m_writing = 0;
            m_played.insert(m_played.end(), chunk.begin(), chunk.end());
            if (m_played.size() > playedKept)
                m_played.erase(m_played.begin(), m_played.begin() + std::ptrdiff_t(m_played.size() - playedKept));
        }
        if (!written)
            return;
    }
}

uint64_t AudioDeviceSink::framesUnheard()
{
    size_t samples = 0;
    bool deviceEmpty = false;
    {
        std::lock_guard lock(m_lock);
        samples = m_queued.size() + m_writing;
        deviceEmpty = m_deviceEmpty;
    }
    // A device that dropped its samples holds nothing, whatever delay it
    // still reports: the position stays put while paused.
    const auto latency = deviceEmpty ? std::chrono::microseconds(0) : m_device->latency();
    return samples / m_channels + uint64_t(std::max<int64_t>(0, int64_t(double(latency.count()) * m_rate / 1e6)));
}

} // namespace platform
