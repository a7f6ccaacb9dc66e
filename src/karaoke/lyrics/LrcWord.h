// One word of a lyric line as the lyric view colours it: its text and its
// place in the line, in milliseconds. A plain value.
#pragma once

#include <string>

class LrcWord {
public:
    std::string word;
    double starttime = 0; // from the start of its line
    double lasttime = 0;  // duration
};
