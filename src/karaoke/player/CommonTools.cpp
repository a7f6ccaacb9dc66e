/*
 * Turns a decibel setting into a linear gain.
 */
#include "karaoke/player/CommonTools.h"

#include <algorithm>
#include <cmath>

float CommonTools::CoverDB2Amplitude(float dB)
{
    double x = dB;
    double amplitude;
    if (x == 0) {
        amplitude = 1.0;
    } else if (x > 0) {
        amplitude = std::pow(2.0, x / 6.0);
    } else {
        // The curves meet at -6, which maps to itself (0.5); -7 becomes -14, about 0.2.
        if (x <= -6)
            x = (-5.0 - x) * x;
        amplitude = 1.0 / std::pow(2.0, x / -6.0);
    }
    return float(std::clamp(amplitude, 0.0, 1.95));
}
