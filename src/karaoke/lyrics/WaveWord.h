// The voice level of one lyric word on a level track: a level from 0 to 127
// and the word's place in the song, in milliseconds. A plain value.
#pragma once

#include <cstdint>

class WaveWord {
public:
    int32_t level = 0;
    double starttime = 0;
    double lasttime = 0;
    int32_t recordlevel = 0;
};
