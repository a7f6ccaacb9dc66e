// Receiver of the recorder's PCM chunks, on the microphone's thread.
#pragma once

#include <cstdint>

class audio_record_delegate {
public:
    virtual ~audio_record_delegate() = default;
    virtual void onAudio(const uint8_t* bytes, int64_t size) {}
};
