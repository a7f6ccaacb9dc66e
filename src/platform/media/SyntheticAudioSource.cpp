/*
 * Makes a test tone in place of recorded sound. start() hands m_worker a callback that renders one
 * buffer per period and passes it on; the position comes from the buffer's index alone, so
 * render() keeps no state and gives the same samples for the same frame numbers.
 */
#include "platform/media/SyntheticAudioSource.h"

#include <algorithm>
#include <cmath>

namespace platform {

SyntheticAudioSource::SyntheticAudioSource(int32_t sampleRate, int32_t channels)
    : SyntheticAudioSource(sampleRate, channels, std::vector<Burst>{Burst{1000, 500, 100, 12000}})
{
}

// The lower bound on the rate also keeps the divisions by m_rate away from zero.
SyntheticAudioSource::SyntheticAudioSource(int32_t sampleRate, int32_t channels, std::vector<Burst> bursts)
    : m_rate(std::max(8000, sampleRate)), m_channels(std::clamp(channels, 1, 2)), m_bursts(std::move(bursts))
{
}

SyntheticAudioSource::~SyntheticAudioSource()
{
    stop();
}

void SyntheticAudioSource::render(AudioBuffer& buffer, uint64_t first, size_t frames) const
{
    buffer.sampleRate = m_rate;
    buffer.channels = m_channels;
    buffer.samples.resize(frames * size_t(m_channels));
    for (size_t i = 0; i < frames; ++i) {
        const uint64_t n = first + i;
        const uint64_t ms = n * 1000 / uint64_t(m_rate);
        double amplitude = kToneAmplitude;
        for (const Burst& b : m_bursts) {
            // With the default burst, frame 66150 at 44100 Hz is 1500 ms, so at = 500 and the
            // burst begins. Where bursts overlap, the last in the list wins.
            const uint64_t at = b.everyMs ? ms % b.everyMs : ms;
            if (at >= b.atMs && at < uint64_t(b.atMs) + b.lengthMs)
                amplitude = b.amplitude;
        }
        // Computed from the absolute frame number, so the wave runs on unbroken from one buffer to
        // the next.
        const double phase = 2.0 * M_PI * 440.0 * double(n) / double(m_rate);
        const auto sample = int16_t(std::lround(amplitude * std::sin(phase)));
        for (int32_t c = 0; c < m_channels; ++c)
            buffer.samples[i * size_t(m_channels) + size_t(c)] = sample;
    }
}

bool SyntheticAudioSource::start(BufferCallback onBuffer)
{
    const uint64_t periodUs = uint64_t(kBufferFrames) * 1000000 / uint64_t(m_rate);
    m_worker.start("SynthMicrophone", periodUs, [this, onBuffer = std::move(onBuffer)](uint64_t index, uint64_t dueMs) {
        AudioBuffer buffer;
        render(buffer, index * uint64_t(kBufferFrames), size_t(kBufferFrames));
        buffer.captureTimeMs = dueMs;
        onBuffer(buffer);
    });
    return true;
}

void SyntheticAudioSource::stop()
{
    m_worker.stop();
}

} // namespace platform
