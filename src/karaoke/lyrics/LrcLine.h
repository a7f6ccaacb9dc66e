// One sentence of a lyric as the lyric view shows it: its words in order,
// where it lies in the song (milliseconds), the text shown and the singer
// part (0 both, 1 the male part, 2 the female part). A plain value.
#pragma once

#include "karaoke/lyrics/LrcWord.h"

#include <cstdint>
#include <string>
#include <vector>

class LrcLine {
public:
    std::vector<LrcWord> wordArray;
    double starttime = 0; // from the start of the song
    double lasttime = 0;  // duration
    std::string lineText;
    int32_t singerType = 1;
};
