// Where a playing audio queue sends its samples (16-bit interleaved at the
// stream's rate) and how fast. The queue asks, on its main-loop tick, how many
// frames the sink takes now and writes them. The clock-paced sink takes them
// at the main loop's clock (the virtual one in tests), so there need be no
// sound card; the recording sink does the same and keeps every sample for
// tests. Main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace platform {

class AudioOutputSink {
public:
    virtual ~AudioOutputSink() = default;
    // Playing begins or resumes now.
    virtual void start() = 0;
    // Silent within one device period; what was written and not yet heard
    // plays on start.
    virtual void pause() {}
    // Drops what was written and not yet heard (a seek, a stop).
    virtual void flush() {}
    virtual uint64_t framesWanted() = 0;
    virtual void write(std::span<const int16_t> samples) = 0;
    // Nothing more comes until the next flush: a device that holds back a
    // part-filled buffer plays it now.
    virtual void finish() {}
    // Frames written that have not been heard yet: those still queued on the
    // way to a device and what the device holds. The played position is the
    // frames written less these. 0 for sinks that play as they take; after
    // finish, 0 at the latest one device delay and a margin after the last
    // write, whatever the device says.
    virtual uint64_t framesUnheard() { return 0; }
};

class ClockAudioSink : public AudioOutputSink {
public:
    ClockAudioSink(double sampleRate, uint32_t channels) : m_rate(sampleRate), m_channels(channels) {}
    void start() override;
    uint64_t framesWanted() override;
    void write(std::span<const int16_t> samples) override;

protected:
    const double m_rate;
    const uint32_t m_channels;

private:
    std::chrono::milliseconds m_anchor{0};
    uint64_t m_taken = 0;
};

// Samples played, as they went to the sink; shared with the test that made it.
struct AudioRecording {
    double sampleRate = 0;
    uint32_t channels = 0;
    std::vector<int16_t> samples;
};

class RecordingAudioSink : public ClockAudioSink {
public:
    RecordingAudioSink(double sampleRate, uint32_t channels, std::shared_ptr<AudioRecording> recording);
    void write(std::span<const int16_t> samples) override;

private:
    std::shared_ptr<AudioRecording> m_recording;
};

} // namespace platform
