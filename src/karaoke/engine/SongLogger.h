// Where the karaoke engine writes its warnings (the song reader's pairing
// notes). Supplied by the engine's owner through `MusicContext`; called on the
// thread that loads the song.
#pragma once

#include <cstdint>

class SongLogger {
public:
    virtual ~SongLogger() = default;
    virtual void log(int32_t level, const char* text) = 0;
};
