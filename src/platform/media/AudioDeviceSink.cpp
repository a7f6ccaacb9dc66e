#include "platform/media/AudioDeviceSink.h"

#include "platform/MainLoop.h"

#include <algorithm>
#include <vector>

namespace platform {

namespace {

// Beyond the device's delay, for a device or a writer running late: what a
// finished stream still holds is heard by then or never.
constexpr std::chrono::milliseconds kFinishMargin{100};

} // namespace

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
    // Small pieces (5 ms): a pause or a flush waits for the piece being
    // written, and a piece counts as unheard until the device has taken it.
    , m_pieceSamples(std::max<size_t>(64, size_t(sampleRate / 200)) * channels)
    , m_onDevice(m_device->ready())
    , m_clockAt(MainLoop::main().now())
{
    m_writer = std::thread([this] { drain(); });
}

AudioDeviceSink::~AudioDeviceSink()
{
    quit();
    m_writer.join();
}

void AudioDeviceSink::quit()
{
    {
        std::lock_guard lock(m_lock);
        m_quit = true;
    }
    m_device->abort();
    m_wake.notify_all();
}

uint64_t AudioDeviceSink::clockHeldLocked(std::chrono::milliseconds now) const
{
    if (m_clockHeldStill || m_clockHeld == 0)
        return m_clockHeld;
    const auto played = uint64_t(double(std::max<int64_t>(0, (now - m_clockAt).count())) * m_rate / 1000.0);
    return played < m_clockHeld ? m_clockHeld - played : 0;
}

void AudioDeviceSink::followDeviceLocked()
{
    const bool ready = m_device->ready();
    if (ready == m_onDevice)
        return;
    const auto now = MainLoop::main().now();
    if (ready) {
        // The device goes on from where the clock is: the samples the clock
        // has not played yet are the device's first. Only what a lost device
        // took with it stays on the clock.
        trimClockLocked(now);
        m_clockHeld -= std::min<uint64_t>(m_clockHeld, m_queued.size() / m_channels);
        m_onDevice = true;
        // Paused, the song waits for the device when it goes on, as at any
        // start.
        m_starting = !m_paused;
        m_startLag = {};
        m_startFrom = Clock::now();
        m_startWriteAt = {};
        m_wake.notify_all();
        return;
    }
    // What was queued and what the device held are heard at the clock's
    // pace from now; the device took its last samples with it, the queued
    // ones stay to go to the device if it comes back in time. What it held is
    // at most what it was given: the delay last read from a stream that
    // underran says seconds.
    const auto at = Clock::now();
    const double heldSeconds = m_heardBy > at ? std::chrono::duration<double>(m_heardBy - at).count() : 0.0;
    const uint64_t held = std::min<uint64_t>(uint64_t(heldSeconds * m_rate), m_played.size() / m_channels);
    m_clockHeld = m_paused ? *m_paused : (m_queued.size() + m_writing) / m_channels + held + clockHeldLocked(now);
    m_clockAt = now;
    m_onDevice = false;
    m_writing = 0;
    m_played.clear();
    m_heardBy = {};
    m_padded = 0;
    m_starting = false;
    m_startLag = {};
    m_cutOwed = 0;
    if (m_paused)
        *m_paused = m_clockHeld;
}

void AudioDeviceSink::followStartLocked(Clock::time_point now, Clock::time_point by, Clock::duration piece,
                                        bool playing)
{
    // Played at once, the device would be done with this piece by then. It
    // lost no more than the time since it began to wait, whatever its delay
    // says (a stream that underran may say seconds).
    const auto expected = std::max(m_heardBy, now) + piece;
    const auto before = m_startLag;
    m_startLag = by > expected ? std::min(by - expected, now - m_startFrom) : Clock::duration{};
    m_heardBy = std::min(by, expected);
    // Once it says it plays, its delay counts down between writes; until
    // then it holds, or may read a little less as its first timing comes.
    // Writes back to back tell nothing.
    const bool first = m_startWriteAt == Clock::time_point{};
    const auto gap = now - m_startWriteAt;
    m_startWriteAt = now;
    if (!first && gap >= std::chrono::milliseconds(2) && m_startLag - before <= gap / 2 && playing) {
        m_starting = false;
        cutStartLagLocked();
    }
}

void AudioDeviceSink::cutStartLagLocked()
{
    const auto lag = uint64_t(std::chrono::duration<double>(m_startLag).count() * m_rate);
    m_startLag = {};
    const size_t cut = size_t(std::min<uint64_t>(lag * m_channels, m_queued.size()));
    m_queued.erase(m_queued.begin(), m_queued.begin() + std::ptrdiff_t(cut));
    // What was cut is heard on the clock, as the device's wait went: the
    // position goes on as it did.
    m_heardBy += std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(double(cut / m_channels) / m_rate));
    m_cutOwed += lag - cut / m_channels;
}

void AudioDeviceSink::trimClockLocked(std::chrono::milliseconds now)
{
    // The clock plays the oldest first: what is left of the queue is its last
    // samples, as many as the clock still holds.
    const uint64_t held = clockHeldLocked(now);
    const size_t keep = size_t(std::min<uint64_t>(held, m_queued.size() / m_channels)) * m_channels;
    m_queued.erase(m_queued.begin(), m_queued.end() - std::ptrdiff_t(keep));
    m_clockHeld = held;
    m_clockAt = now;
}

uint64_t AudioDeviceSink::framesWanted()
{
    std::lock_guard lock(m_lock);
    followDeviceLocked();
    if (!m_onDevice) {
        const uint64_t held = clockHeldLocked(MainLoop::main().now());
        const uint64_t lead = m_leadSamples / m_channels;
        return held < lead ? lead - held : 0;
    }
    return m_queued.size() < m_leadSamples ? (m_leadSamples - m_queued.size()) / m_channels : 0;
}

void AudioDeviceSink::write(std::span<const int16_t> samples)
{
    {
        std::lock_guard lock(m_lock);
        followDeviceLocked();
        if (!m_onDevice) {
            // Kept, for a device that answers before the clock has played them.
            trimClockLocked(MainLoop::main().now());
            m_queued.insert(m_queued.end(), samples.begin(), samples.end());
            m_clockHeld += samples.size() / m_channels;
            return;
        }
        // A returned device's wait, still to cut: these samples were heard
        // on the clock as it waited.
        const size_t cut = size_t(std::min<uint64_t>(m_cutOwed * m_channels, samples.size()));
        m_cutOwed -= cut / m_channels;
        m_heardBy += std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(double(cut / m_channels) / m_rate));
        m_queued.insert(m_queued.end(), samples.begin() + std::ptrdiff_t(cut), samples.end());
        m_finishedBy.reset();
    }
    m_wake.notify_one();
}

void AudioDeviceSink::finish()
{
    {
        std::lock_guard lock(m_lock);
        if (m_finishedBy)
            return;
        // What is queued plays behind what the device holds, at its pace.
        const auto now = Clock::now();
        m_finishedBy = now +
                       std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(double(unheardLocked(now)) / m_rate)) +
                       kFinishMargin;
    }
    m_wake.notify_all();
}

void AudioDeviceSink::start()
{
    {
        std::lock_guard lock(m_lock);
        m_paused.reset();
        if (m_clockHeldStill) {
            m_clockHeldStill = false;
            m_clockAt = MainLoop::main().now();
        }
    }
    m_wake.notify_all();
}

void AudioDeviceSink::pause()
{
    {
        std::lock_guard lock(m_lock);
        if (m_paused)
            return;
        // The position holds from now; the writer makes the device silent
        // within a piece and takes back what it had not played.
        const auto now = MainLoop::main().now();
        m_clockHeld = clockHeldLocked(now);
        m_clockAt = now;
        m_clockHeldStill = true;
        m_paused = (m_onDevice ? unheardLocked(Clock::now()) : 0) + m_clockHeld;
        m_pauseDone = false;
        m_finishedBy.reset();
    }
    m_wake.notify_all();
}

void AudioDeviceSink::flush()
{
    {
        std::lock_guard lock(m_lock);
        // Nothing written so far is heard any more; the piece being written
        // goes with what the device holds, once the writer is back.
        m_queued.clear();
        m_writing = 0;
        m_played.clear();
        m_heardBy = {};
        m_clockHeld = 0;
        m_starting = false;
        m_startLag = {};
        m_cutOwed = 0;
        m_flushWanted = true;
        m_finishedBy.reset();
        if (m_paused)
            *m_paused = 0;
    }
    m_wake.notify_all();
}

uint64_t AudioDeviceSink::unheardLocked(Clock::time_point now) const
{
    const double held = m_heardBy > now ? std::chrono::duration<double>(m_heardBy - now).count() : 0.0;
    uint64_t frames = (m_queued.size() + m_writing) / m_channels + uint64_t(held * m_rate);
    if (m_finishedBy) {
        const double left = *m_finishedBy > now ? std::chrono::duration<double>(*m_finishedBy - now).count() : 0.0;
        frames = std::min(frames, uint64_t(left * m_rate));
    }
    return frames;
}

uint64_t AudioDeviceSink::framesUnheard()
{
    std::lock_guard lock(m_lock);
    followDeviceLocked();
    if (m_paused)
        return *m_paused;
    const uint64_t clock = clockHeldLocked(MainLoop::main().now());
    return m_onDevice ? unheardLocked(Clock::now()) + clock : clock;
}

bool AudioDeviceSink::paddingDueLocked() const
{
    return m_finishedBy && m_queued.empty() && m_padded < m_leadSamples;
}

void AudioDeviceSink::silenceDevice(std::unique_lock<std::mutex>& lock, bool keep)
{
    // A device that has played, by the clock, all it took holds nothing,
    // whatever delay it still reports.
    const bool holds = keep && m_heardBy > Clock::now();
    lock.unlock();
    const auto latency = holds ? m_device->latency() : std::chrono::microseconds(0);
    m_device->flush();
    lock.lock();
    if (keep) {
        // The silence written behind the last sample is the last of what
        // it holds; only what is before it was not heard.
        const auto held = size_t(double(std::max<int64_t>(0, latency.count())) * m_rate / 1e6) * m_channels;
        const size_t unplayed = held > m_padded ? held - m_padded : 0;
        const size_t n = std::min(unplayed, m_played.size());
        m_queued.insert(m_queued.begin(), m_played.end() - std::ptrdiff_t(n), m_played.end());
        // A returned device's wait goes as it would have on its next
        // samples, which these now are; the song waits for the device's
        // start when it goes on, as at any start.
        if (m_starting || m_cutOwed > 0)
            cutStartLagLocked();
    }
    m_starting = false;
    m_startLag = {};
    m_cutOwed = 0;
    m_played.clear();
    m_heardBy = {};
    m_padded = 0;
}

void AudioDeviceSink::drain()
{
    // More than the device can hold unplayed.
    const size_t playedKept = size_t(m_rate) * m_channels;
    std::vector<int16_t> chunk;
    for (;;) {
        bool padding = false;
        {
            std::unique_lock lock(m_lock);
            m_wake.wait(lock, [&] {
                return m_quit || m_flushWanted || (m_paused && !m_pauseDone) ||
                       (!m_paused && m_onDevice && (!m_queued.empty() || paddingDueLocked()));
            });
            if (m_quit)
                return;
            if (m_flushWanted || (m_paused && !m_pauseDone)) {
                const bool flushing = m_flushWanted;
                m_flushWanted = false;
                silenceDevice(lock, !flushing);
                if (m_paused)
                    m_pauseDone = true;
                continue;
            }
            padding = m_queued.empty();
            if (padding) {
                const size_t n = std::min(m_pieceSamples, m_leadSamples - m_padded);
                chunk.assign(n, 0);
                m_padded += n;
            } else {
                const size_t n = std::min<size_t>(m_queued.size(), m_pieceSamples);
                chunk.assign(m_queued.begin(), m_queued.begin() + std::ptrdiff_t(n));
                m_queued.erase(m_queued.begin(), m_queued.begin() + std::ptrdiff_t(n));
                m_writing = n;
            }
        }
        const bool written = m_device->write(chunk);
        if (!padding) {
            // Its delay as read now, counted from before the reading.
            const auto now = Clock::now();
            const bool lost = !m_device->ready();
            const auto delay = m_device->latency();
            const bool playing = m_device->playing();
            std::lock_guard lock(m_lock);
            // A flush asked for while the piece was written (none was
            // pending when it was taken) drops it with the rest.
            // Nor does one that went to the clock meanwhile.
            if (!m_flushWanted && m_onDevice) {
                m_writing = 0;
                m_played.insert(m_played.end(), chunk.begin(), chunk.end());
                if (m_played.size() > playedKept)
                    m_played.erase(m_played.begin(),
                                   m_played.begin() + std::ptrdiff_t(m_played.size() - playedKept));
                const auto by = now + std::chrono::duration_cast<Clock::duration>(
                                          std::chrono::microseconds(std::max<int64_t>(0, delay.count())));
                if (lost) {
                    // Gone before the main loop has seen it: its delay is
                    // now the pace of a device that is not there, but what
                    // it held was never heard. The piece plays after that,
                    // on the clock the main loop moves the song to.
                    const auto piece = std::chrono::duration_cast<Clock::duration>(
                        std::chrono::duration<double>(double(chunk.size() / m_channels) / m_rate));
                    // No more than it was given, this piece with it.
                    const auto given = std::chrono::duration_cast<Clock::duration>(
                        std::chrono::duration<double>(double(m_played.size() / m_channels) / m_rate));
                    m_heardBy = std::max(by, std::min(std::max(m_heardBy, now) + piece, now + given));
                } else if (m_starting) {
                    followStartLocked(now, by,
                                      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                                          double(chunk.size() / m_channels) / m_rate)),
                                      playing);
                } else {
                    m_heardBy = by;
                }
            }
        }
        if (!written)
            return;
    }
}

} // namespace platform
