// Nearest-sample conversion of 16-bit interleaved PCM between rates and
// between one and two channels, for the karaoke mixer; more channels (5.1)
// are first mixed down to stereo as FFmpeg mixes them. Any thread.
#pragma once

#include <cstdint>

// Returns the output byte count, or -1 when the output would pass the
// capacity, the output is not 1 or 2 channels or the input has no down-mix.
int32_t ConvertPcm(int32_t inRate, int32_t inChannels, const int16_t* in, int32_t inBytes, int32_t outRate,
                   int32_t outChannels, int16_t* out, int32_t outCapacity);

// Where a stream converted chunk by chunk stands: the frames taken in and
// given out so far.
struct STRU_CONVERT_POSITION {
    int64_t inFrames = 0;
    int64_t outFrames = 0;
};

// The same nearest-earlier conversion for one chunk of a longer stream. Output
// frame j of the whole stream is input frame j x inRate / outRate (truncated)
// wherever the chunks fall, so the fraction a chunk ends on is carried to the
// next one instead of being lost: nothing drifts however long the stream.
// Advances the position; returns the output byte count, or -1 as above (the
// position then stays).
int32_t ConvertPcm(int32_t inRate, int32_t inChannels, const int16_t* in, int32_t inBytes, int32_t outRate,
                   int32_t outChannels, int16_t* out, int32_t outCapacity, STRU_CONVERT_POSITION& position);
// Input frames whose conversion at `position` gives at most `outFrames` frames.
int64_t ConvertPcmInputFor(int32_t inRate, int32_t outRate, const STRU_CONVERT_POSITION& position, int64_t outFrames);
