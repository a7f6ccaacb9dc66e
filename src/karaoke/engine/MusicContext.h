// What the owner of the karaoke engine hands it: where warnings go and who
// hears the score. Any pointer may be null.
#pragma once

#include "karaoke/engine/IScoreListener.h"
#include "karaoke/engine/SongLogger.h"

struct MusicContext {
    SongLogger* logger = nullptr;
    IScoreListener* listener = nullptr;
    void* reserved = nullptr;  // read by nothing
};
