// A soft limiter for 16-bit samples, one per signal of the karaoke mix: quiet
// samples take the stored gain; loud ones pull a gain above 1 down toward 1
// as they near full scale, the gain rising again only slowly. One thread at a
// time.
#pragma once

#include <cstdint>

class PcmLimiter {
public:
    void Process(int16_t* samples, int32_t count, double gain);

    double gain() const { return m_gain; }
    double peak() const { return m_peak; }
    void Reset() { m_gain = 1.0; m_peak = 0.5; }

private:
    double m_gain = 1.0;
    double m_peak = 0.5;
};

// The saturating mix of two limited samples.
int16_t PcmMixSample(int16_t voice, int16_t music);
