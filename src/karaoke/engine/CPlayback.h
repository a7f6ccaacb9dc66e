// The engine's playback part, all constant answers (see `ISPlayBack`).
#pragma once

#include "karaoke/engine/ISPlayBack.h"

// Implements the playback interface with fixed return values; the methods keep no state and have
// no side effects, so they can be called in any order.
class CPlayback : public ISPlayBack {
public:
    int Stub0() override { return -1; }
    int Stub1() override { return 1; }
    void Stub2() override {}
    int Stub3() override { return 1; }
    int Stub4() override { return 0; }
    int Stub5() override { return 0; }
    int Stub6() override { return 0; }
    int Stub7() override { return 0; }
    double Stub8() override { return 0.0; }
};
