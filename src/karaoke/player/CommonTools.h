// Small helpers of the karaoke player: decibel settings to amplitudes. Any
// thread.
#pragma once

class CommonTools {
public:
    // 0 dB is exactly 1; the amplitude doubles every 6 dB; below -6 dB the
    // fall steepens ((-5 - x) x dB); the result lies from 0 to 1.95.
    static float CoverDB2Amplitude(float dB);
};
