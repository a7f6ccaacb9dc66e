/*
 * Paces playback by elapsed main-loop time: the frames due since start, less those already
 * written, are what may be written next. The recording variant keeps this pacing and appends each
 * write to a recording it shares.
 */
#include "platform/media/AudioOutputSink.h"

#include "platform/MainLoop.h"

namespace platform {

void ClockAudioSink::start()
{
    m_anchor = MainLoop::main().now();
    m_taken = 0;
}

uint64_t ClockAudioSink::framesWanted()
{
    // 25 ms after start at 44100 Hz, 1102 frames are due.
    const int64_t elapsed = (MainLoop::main().now() - m_anchor).count();
    const auto due = uint64_t(double(elapsed) * m_rate / 1000.0);
    return due > m_taken ? due - m_taken : 0;
}

void ClockAudioSink::write(std::span<const int16_t> samples)
{
    m_taken += samples.size() / m_channels;
}

RecordingAudioSink::RecordingAudioSink(double sampleRate, uint32_t channels, std::shared_ptr<AudioRecording> recording)
    : ClockAudioSink(sampleRate, channels)
    , m_recording(std::move(recording))
{
    m_recording->sampleRate = sampleRate;
    m_recording->channels = channels;
}

void RecordingAudioSink::write(std::span<const int16_t> samples)
{
    ClockAudioSink::write(samples);
    m_recording->samples.insert(m_recording->samples.end(), samples.begin(), samples.end());
}

} // namespace platform
