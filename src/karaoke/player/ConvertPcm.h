// Nearest-sample conversion of 16-bit interleaved PCM between rates and
// between one and two channels, for the karaoke mixer. Any thread.
#pragma once

#include <cstdint>

// Returns the output byte count, or -1 when the output would pass the
// capacity or the channel pair is not 1 or 2 each way.
int32_t ConvertPcm(int32_t inRate, int32_t inChannels, const int16_t* in, int32_t inBytes, int32_t outRate,
                   int32_t outChannels, int16_t* out, int32_t outCapacity);
