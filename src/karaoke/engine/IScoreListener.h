// Receiver of the karaoke engine's score: the displayed pitch every tick, a
// sentence's score when it ends, and the stream's stop. Supplied by the
// engine's owner through `MusicContext`; called on the thread that calls the
// music manager's process operation (the stop: the thread that stops).
#pragma once

#include "karaoke/engine/SentenceScore.h"

#include <cstdint>

class IScoreListener {
public:
    virtual void OnStop() {}
    virtual void OnSentenceScore(int32_t sentence, const SentenceScore& score) {}
    virtual void OnPitch(float time, int32_t pitch) {}
    virtual ~IScoreListener() = default;
};
