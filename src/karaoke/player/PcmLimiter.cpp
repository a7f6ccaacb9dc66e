/*
 * Scales 16-bit samples by a gain that adapts to loudness, and folds two samples into one without
 * passing the 16-bit range. Process carries the gain and the peak estimate from sample to sample
 * and across calls, so each signal needs its own limiter and its blocks in order.
 */
#include "karaoke/player/PcmLimiter.h"

#include <algorithm>
#include <cstdlib>

namespace {

int16_t saturate(double v)
{
    return int16_t(std::clamp(v, -32768.0, 32767.0));
}

} // namespace

void PcmLimiter::Process(int16_t* samples, int32_t count, double gain)
{
    const int32_t A = int32_t(gain * 1024);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t s = samples[i];
        if (s >= -1999 && s <= 1999) {
            samples[i] = saturate(double(s) * m_gain);
            continue;
        }
        double k;
        if (gain < 1.0) {
            m_gain = gain;
            k = gain;
        } else {
            k = m_gain;
            const double P = m_peak;
            const int32_t magnitude = std::abs(s);
            m_peak = magnitude > P * 32768 ? magnitude * 3.051e-5 : P * 0.9998;
            // With gain 2, A is 2048: a sample of 16384 gives t = -512 and a target of about 1.5.
            int32_t t = (s * (A - 1024)) >> 15;
            if (s > 0)
                t = -t;
            const double target = (A + t) * 0.000976;
            if (target > k) {
                k = k + ((1 - P) * 0.0001 + 0.000002) * (target - k);
                m_gain = k;
            } else if (target > 0.4) {
                m_gain = target;
                k = target;
            }
        }
        samples[i] = saturate((k - 0.001) * s);
    }
}

int16_t PcmMixSample(int16_t voice, int16_t music)
{
    const int32_t x = voice;
    const int32_t y = music;
    int32_t m;
    // Subtracting the scaled product keeps like signs in range: 20000 and 20000 give 27793.
    if (x < 0 && y < 0)
        m = x + y + (x * y) / 32768;
    else if (x >= 1 && y >= 1)
        m = x + y - (x * y) / 32767;
    else
        m = x + y;
    return int16_t(std::clamp(m, -32768, 32767));
}
