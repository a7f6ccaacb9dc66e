// The karaoke player's samples on a real output ("pulse", or "null" for the
// real-time pace without sound): a writer thread hands them to the live
// player's PlayerAudioSink while the main loop keeps about 200 ms queued
// ahead of it. The frames it has written count as played only once the
// device has played them: what is queued here, and what the device holds,
// which is its delay as read after each write counted down on the steady
// clock (a device's own figure can stay put once it has run dry; the clock
// cannot). After finish, everything counts as heard one device delay and a
// margin after the last write at the latest.
//
// A pause or a flush is heard within one device period: the writer makes the
// device drop what it holds (a pause keeps those samples to play on start).
// framesWanted, write, start, pause, flush, finish and framesUnheard are
// called on the main thread and never wait for the writer or the device:
// they leave word for the writer, which acts on it between its writes.
//
// While the device is not ready (a sound server not answering yet, or lost),
// the samples play on the main loop's clock as the clock sink's do, and what
// was unheard when the device went is heard at that pace: the position never
// runs ahead. Once the device is ready again the next samples go to it.
#pragma once

#include "platform/media/AudioOutputSink.h"
#include "platform/media/PlayerAudioSink.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace platform {

class AudioDeviceSink : public AudioOutputSink {
public:
    static std::unique_ptr<AudioOutputSink> open(const std::string& output, double sampleRate, uint32_t channels);
    // The same over a device already opened.
    static std::unique_ptr<AudioOutputSink> open(std::unique_ptr<PlayerAudioSink> device, double sampleRate,
                                                 uint32_t channels);
    ~AudioDeviceSink() override;

    void start() override;
    void pause() override;
    void flush() override;
    uint64_t framesWanted() override;
    void write(std::span<const int16_t> samples) override;
    // The writer follows the last sample with silence, so that a device that
    // waits for a full buffer before it plays (the sound server does) plays it.
    void finish() override;
    // What is queued here, the piece being written, and what the device
    // holds; while paused, what it was at the pause.
    uint64_t framesUnheard() override;
    // Done with: the writer stops and the device gives up its waits and its
    // connection's tries at once, without waiting for either; the destructor
    // then only joins. Any thread.
    void quit();

private:
    using Clock = std::chrono::steady_clock;

    AudioDeviceSink(std::unique_ptr<PlayerAudioSink> device, double sampleRate, uint32_t channels);
    void drain();
    uint64_t unheardLocked(Clock::time_point now) const;
    bool paddingDueLocked() const;
    // On the writer thread, lock held: the device drops what it holds; with
    // `keep`, the samples it had not played go back to the queue's front.
    void silenceDevice(std::unique_lock<std::mutex>& lock, bool keep);
    // On the main thread, lock held: moves to the clock when the device is
    // not ready, back to the device when it is.
    void followDeviceLocked();
    // What the clock still holds unheard, on the main loop's clock.
    uint64_t clockHeldLocked(std::chrono::milliseconds now) const;
    // On the clock: drops from the queue what the clock has played.
    void trimClockLocked(std::chrono::milliseconds now);

    std::unique_ptr<PlayerAudioSink> m_device;
    const uint32_t m_channels;
    const size_t m_leadSamples;
    const double m_rate;
    const size_t m_pieceSamples;
    std::mutex m_lock;
    std::condition_variable m_wake;
    // All below guarded by m_lock.
    std::deque<int16_t> m_queued;
    size_t m_writing = 0;          // samples handed to the device and not yet taken
    std::deque<int16_t> m_played;  // the last samples the device took, to take back on a pause
    Clock::time_point m_heardBy{}; // when the device will have played the last sample it took
    std::optional<uint64_t> m_paused;  // set while paused: what was unheard at the pause, held there
    std::optional<Clock::time_point> m_finishedBy;  // set by finish: everything heard by then
    size_t m_padded = 0;           // silence written behind the last sample since the device last dropped
    bool m_pauseDone = false;      // the device has dropped what it held for the pause
    bool m_flushWanted = false;
    bool m_quit = false;
    bool m_onDevice = true;        // false: samples play on the main loop's clock
    uint64_t m_clockHeld = 0;      // frames unheard on the clock at m_clockAt; the last of them queued
    std::chrono::milliseconds m_clockAt{0};
    bool m_clockHeldStill = false; // paused: the clock's frames wait
    std::thread m_writer;
};

} // namespace platform
