// The microphone of a machine without one: a quiet 440 Hz tone with scripted
// loud bursts (so that level-dependent audio paths see both), in buffers of
// 1024 frames paced by the steady clock. Threads as AudioSource.
#pragma once

#include "platform/media/AudioSource.h"
#include "platform/media/PacedWorker.h"

#include <cstdint>
#include <vector>

namespace platform {

class SyntheticAudioSource final : public AudioSource {
public:
    // A burst of `amplitude` lasting lengthMs, starting atMs into every period
    // of everyMs (0: once, at atMs from the start).
    struct Burst {
        uint32_t everyMs = 1000;
        uint32_t atMs = 500;
        uint32_t lengthMs = 100;
        int16_t amplitude = 12000;
    };

    static constexpr int16_t kToneAmplitude = 1000;
    static constexpr int32_t kBufferFrames = 1024;

    // One burst of 12000 for 100 ms in every second, from 500 ms on.
    SyntheticAudioSource(int32_t sampleRate, int32_t channels);
    SyntheticAudioSource(int32_t sampleRate, int32_t channels, std::vector<Burst> bursts);
    ~SyntheticAudioSource() override;

    bool start(BufferCallback onBuffer) override;
    void stop() override;
    std::string lastError() const override { return {}; }

    // Fills buffer with `frames` frames starting at frame number `first`.
    void render(AudioBuffer& buffer, uint64_t first, size_t frames) const;

private:
    const int32_t m_rate;
    const int32_t m_channels;
    const std::vector<Burst> m_bursts;
    PacedWorker m_worker;
};

} // namespace platform
