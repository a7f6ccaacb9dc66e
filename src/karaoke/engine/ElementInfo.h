// What the song stage tells about one element of the loaded song, by id:
// sentences 1000 + index, words 2000 + number, notes 5000 + number.
#pragma once

#include <cstdint>

struct ElementInfo {
    enum : uint8_t { KIND_SENTENCE = 0, KIND_WORD = 1, KIND_NOTE = 2 };

    uint8_t kind = KIND_SENTENCE;
    float startTime = 0;
    float endTime = 0;
    // A sentence's first and last word ids, a word's first and last note ids,
    // -1 and -1 for a note.
    int32_t firstChild = -1;
    int32_t lastChild = -1;
};
