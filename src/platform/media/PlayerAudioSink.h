// Where the viewers' player sends its decoded sound: interleaved signed
// 16-bit samples at the stream's rate, one or two channels. The setting
// "PlayerAudioOutput" chooses "pulse" (PulseAudio, the default) or "null" (a
// sink that takes the samples at the pace they would play, so a stream's
// timing stays that of a real device).
//
// The sound server is a peer that can be slow, frozen, gone or restarted. The
// "pulse" sink talks to it from a thread of its own and never waits for it:
// opening only starts connecting; until the server answers, and from the
// moment it fails, stops taking samples or goes, the samples are taken at the
// real-time pace and go nowhere (ready() says which), and it connects again
// by itself: after a growing pause where a server answered and failed, after
// a short one where nobody listens at its address (gone, or starting again).
// Called on the player's thread only; abort() from any thread ends a write
// that waits.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>

namespace platform {

class PlayerAudioSink {
public:
    virtual ~PlayerAudioSink() = default;

    // The sink the setting chooses, opened for the format; never null.
    static std::unique_ptr<PlayerAudioSink> open(int32_t sampleRate, int32_t channels);
    // The same with the choice given ("pulse", "null").
    static std::unique_ptr<PlayerAudioSink> open(const std::string& output, int32_t sampleRate, int32_t channels);
    // The sound server's sink, connecting in the background; never null.
    static std::unique_ptr<PlayerAudioSink> openSoundServer(int32_t sampleRate, int32_t channels);

    // Plays the samples (frames * channels values); may wait while the sink
    // is full, never much past the samples' own time: what a device did not
    // take by then is dropped. False once aborted.
    virtual bool write(std::span<const int16_t> samples) = 0;
    // Drops what the device holds and has not played: silent at once, and
    // the next write plays without waiting behind it. Between writes.
    virtual void flush() {}
    virtual void abort() = 0;
    virtual std::string name() const = 0;
    // How long a sample written now takes to be heard: what the device holds
    // and its own delay. Any thread.
    virtual std::chrono::microseconds latency() { return std::chrono::microseconds(0); }
    // Whether what is written now reaches the device: false while a sound
    // server is not (or no longer) answering. Any thread; never waits.
    virtual bool ready() { return true; }
    // Whether it plays what it is given: a sound server's stream first fills
    // its buffer, when new and after a flush or an underrun, and its delay
    // holds still meanwhile. Any thread; never waits.
    virtual bool playing() { return true; }
};

// Takes samples at the real-time pace, keeping at most `lead` ahead of the
// clock; the samples go nowhere.
class NullAudioSink : public PlayerAudioSink {
public:
    NullAudioSink(int32_t sampleRate, int32_t channels,
                  std::chrono::milliseconds lead = std::chrono::milliseconds(200));
    bool write(std::span<const int16_t> samples) override;
    void flush() override;
    void abort() override;
    std::string name() const override { return "null"; }
    // What it has taken ahead of its clock.
    std::chrono::microseconds latency() override;
    uint64_t framesTaken() const { return m_frames.load(); }

private:
    const int32_t m_rate;
    const int32_t m_channels;
    const std::chrono::milliseconds m_lead;
    std::chrono::steady_clock::time_point m_start{};
    std::atomic<uint64_t> m_frames{0};
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_aborted = false;
};

} // namespace platform
