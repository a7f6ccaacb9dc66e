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
//
// A device back from a loss may take a while before it plays what it is
// given (a sound server fills a returned stream's buffer first). Until it
// says it plays, the song stays on real time as it was on the clock,
// and the time it lost is then cut from the samples it has not been given
// yet: dropped, never played late, so the song keeps the wall clock across
// returns and the position does not step back.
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
    // On the writer thread, lock held, after a write to a returned device
    // that has not been seen playing yet: what its delay says it lost.
    void followStartLocked(Clock::time_point now, Clock::time_point by, Clock::duration piece, bool playing);
    // Cuts what the returned device lost from the samples it has not been
    // given; what is not queued yet is cut from the next writes.
    void cutStartLagLocked();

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
    // Back from a loss and not yet seen playing: m_heardBy runs on real time
    // and m_startLag is how much later the device will have played what it
    // took, as its last delay says.
    bool m_starting = false;
    Clock::duration m_startLag{};
    Clock::time_point m_startFrom{};     // when it began to wait: it lost no more than since
    Clock::time_point m_startWriteAt{};  // the last write while starting
    uint64_t m_cutOwed = 0;        // frames still to cut from the next writes
    std::thread m_writer;
};

} // namespace platform
