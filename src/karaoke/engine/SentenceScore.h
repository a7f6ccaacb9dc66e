// The score of one sentence as the score listener receives it.
#pragma once

#include <cstdint>

struct SentenceScore {
    float match = 0;       // share of the melody sung on pitch, 0 to 1
    float points = 0;      // the sentence's points / 100
    float finalScore = 0;  // the displayed score so far, 0 to 100
    uint8_t grade = 0;     // 1 for the worst sentences to 5 for the best (6: none)
    int16_t combo = 0;
};
