// A real microphone through libavdevice (PulseAudio or ALSA input), read on
// its own thread as 16-bit PCM at the requested rate and channel count.
// Threads as AudioSource; a device that cannot be opened makes start() fail
// with lastError().
#pragma once

#include "platform/media/AudioSource.h"
#include "platform/media/DeviceInput.h"

namespace platform {

class DeviceAudioSource final : public AudioSource {
public:
    DeviceAudioSource(std::string format, std::string device, int32_t sampleRate, int32_t channels);
    ~DeviceAudioSource() override;

    bool start(BufferCallback onBuffer) override;
    void stop() override;
    std::string lastError() const override;

private:
    DeviceInput m_input;
    const int32_t m_rate;
    const int32_t m_channels;
};

} // namespace platform
