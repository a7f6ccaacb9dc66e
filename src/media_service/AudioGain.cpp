/*
 * Scales 16-bit samples in place with a gain that adapts to loudness and carries over between
 * calls through the state. Samples within ±1999 use the current gain without changing it.
 */
#include "media_service/AudioGain.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

AudioGainState& AudioGainState::process()
{
    static AudioGainState state;
    return state;
}

namespace {
int16_t toSample(double value)
{
    return int16_t(std::clamp(std::trunc(value), -32768.0, 32767.0));
}
} // namespace

void applyAudioGain(int16_t* samples, size_t count, double g, AudioGainState& state)
{
    if (g <= 0) {
        // Mute: the room promises silence, so no sample survives, loud or quiet.
        std::memset(samples, 0, count * sizeof(int16_t));
        return;
    }
    const auto a = int32_t(g * 1024);
    const int32_t a1 = a - 1024;
    for (size_t i = 0; i < count; ++i) {
        const int32_t s = samples[i];
        if (s >= -1999 && s <= 1999) {
            samples[i] = toSample(s * state.gain);
            continue;
        }
        if (g < 1) {
            state.gain = g;
        } else {
            const double oldLevel = state.level;
            const int32_t magnitude = std::abs(s);
            state.level = magnitude > oldLevel * 32768 ? magnitude * 0.00003051 : oldLevel * 0.9998;
            // Louder samples aim for less gain, equally for both signs. With g = 2, a is 2048 and
            // a1 is 1024; s = 16384 gives t = -512 and a target of 1536 * 0.000976, about 1.5.
            int32_t t = (s * a1) >> 15;
            if (s > 0)
                t = -t;
            const double target = (t + a) * 0.000976;
            // Gain climbs in small steps but falls at once.
            if (target > state.gain)
                state.gain += ((1 - oldLevel) * 0.0001 + 0.000002) * (target - state.gain);
            else if (target > 0.4)
                state.gain = target;
        }
        samples[i] = toSample((state.gain - 0.001) * s);
    }
}
