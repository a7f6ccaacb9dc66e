// Told by the lyric view when a lyric line becomes the current one. Main
// thread.
#pragma once

#include <cstdint>

class LrcViewDelegate {
public:
    virtual ~LrcViewDelegate() = default;
    // The line's index and its start in whole milliseconds from the start of
    // the song; once per line as the song reaches it.
    virtual void lineStart(int32_t index, int32_t startTime) {}
};
