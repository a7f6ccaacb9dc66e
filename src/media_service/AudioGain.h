// The program's gain routine over captured 16-bit PCM, with the process-wide
// gain and level it carries from buffer to buffer. Used on the audio capture
// thread only (the state is unlocked); tests make their own state.
// A gain of 0 is the broadcast's mute and gives silence.
#pragma once

#include <cstddef>
#include <cstdint>

struct AudioGainState {
    double gain = 1.0;   // G
    double level = 0.5;  // L

    static AudioGainState& process();
};

void applyAudioGain(int16_t* samples, size_t count, double g, AudioGainState& state = AudioGainState::process());
