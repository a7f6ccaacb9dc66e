// Tells silence from speech, one capture block at a time, for an audio input
// device (on its sending thread). The block is read as interleaved two-channel
// 16-bit samples. It needs three blocks of evidence to change its mind, except
// that a loud block ends silence at once.
#pragma once

#include <cstdint>

namespace cohost {

class CSilenceDetector {
public:
    static constexpr double LOW_ENERGY = 500.0;
    static constexpr double HIGH_ENERGY = 8000.0;
    static constexpr int32_t MIN_CROSSINGS = 35;

    // Answers the state after this block: true while silent.
    bool Detect(const int16_t* apSamples, int32_t aiSampleCount);
    void SetMode(int32_t aiMode, int32_t aiParameter)
    {
        miMode = aiMode;
        miParameter = aiParameter;
    }

    // The block's energy (largest minus smallest squared sample) and its sign
    // changes between consecutive frames of each channel.
    static double Energy(const int16_t* apSamples, int32_t aiSampleCount);
    static int32_t Crossings(const int16_t* apSamples, int32_t aiSampleCount);

    bool IsSilent() const { return mbSilent; }
    int32_t GetCounterA() const { return miCounterA; }
    int32_t GetCounterB() const { return miCounterB; }

private:
    bool mbSilent = true;
    int32_t miCounterA = 0; // blocks that were not quiet
    int32_t miCounterB = 0; // blocks that were quiet
    int32_t miMode = 0;      // kept for the channel; the rules below do not use them
    int32_t miParameter = 0;
};

} // namespace cohost
