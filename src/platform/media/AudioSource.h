// A microphone: delivers interleaved 16-bit PCM buffers on a thread of its own
// from start() until stop(). Made by MediaDevices (an ALSA or PulseAudio
// device, or the synthetic tone). The buffer callback runs on the source's
// thread and may change the samples in place before they are encoded.
#pragma once

#include "platform/media/MediaFrames.h"

#include <functional>
#include <string>

namespace platform {

class AudioSource {
public:
    using BufferCallback = std::function<void(AudioBuffer&)>;

    virtual ~AudioSource() = default;
    virtual bool start(BufferCallback onBuffer) = 0;
    virtual void stop() = 0;
    virtual std::string lastError() const = 0;
};

} // namespace platform
