// The karaoke engine's microphone input as its owner sees it: started with a
// sample rate, fed 16-bit mono samples (from the audio thread), stopped.
// `PutSamples` may run on the audio thread while the rest runs on the thread
// that calls the music manager's process operation.
#pragma once

#include <cstdint>

class ISMicStream {
public:
    virtual void Start(int32_t sampleRate, int64_t samplesReceived) = 0;
    virtual bool SetShiftThreshold(float value) = 0;
    virtual void Stop() = 0;
    virtual void PutSamples(const uint8_t* data, int32_t length) = 0;
    virtual ~ISMicStream() = default;
};
