// The karaoke player's samples on a real output ("pulse", or "null" for the
// real-time pace without sound): a writer thread hands them to the live
// player's PlayerAudioSink while the main loop keeps about 200 ms queued
// ahead of it. The frames it has written count as played only once the
// device has played them: its own queue and the device's latency are
// subtracted. A pause or a flush is heard within one device period: the
// device drops what it holds (a pause keeps those samples to play on start).
// framesWanted, write, start, pause, flush and framesUnheard are called on
// the main thread; the writer thread drains, and does what the device is
// told between its writes.
#pragma once

#include "platform/media/AudioOutputSink.h"
#include "platform/media/PlayerAudioSink.h"

#include <condition_variable>
#include <deque>
#include <mutex>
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
    // What is queued here, the piece being written, and the device's latency.
    uint64_t framesUnheard() override;

private:
    AudioDeviceSink(std::unique_ptr<PlayerAudioSink> device, double sampleRate, uint32_t channels);
    void drain();
    // Waits (briefly: a device that takes nothing would hold it) until the
    // writer has done what it was told.
    void awaitWriter(std::unique_lock<std::mutex>& lock);
    // On the writer thread, lock held: the device drops what it holds; with
    // `keep`, the samples it had not played go back to the queue's front.
    void silenceDevice(std::unique_lock<std::mutex>& lock, bool keep);

    std::unique_ptr<PlayerAudioSink> m_device;
    const uint32_t m_channels;
    const size_t m_leadSamples;
    std::mutex m_lock;
    std::condition_variable m_wake;
    const double m_rate;
    const size_t m_pieceSamples;
    std::deque<int16_t> m_queued;  // guarded by m_lock
    size_t m_writing = 0;          // samples handed to the device and not yet taken; guarded by m_lock
    std::deque<int16_t> m_played;  // the last samples the device took, to take back on a pause; guarded
    bool m_paused = false;         // guarded by m_lock
    bool m_pauseDone = false;      // the device has dropped what it held for the pause; guarded
    bool m_flushWanted = false;    // guarded by m_lock
    bool m_deviceEmpty = true;     // nothing taken since the device last dropped its samples; guarded
    std::condition_variable m_writerDone;
    bool m_quit = false;           // guarded by m_lock
    std::thread m_writer;
};

} // namespace platform
