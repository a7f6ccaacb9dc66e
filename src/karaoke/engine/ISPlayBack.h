// The karaoke engine's playback part: kept for the engine's shape, every
// operation is without effect. Not for playing anything (the accompaniment
// player does that).
#pragma once

class ISPlayBack {
public:
    virtual int Stub0() = 0;
    virtual int Stub1() = 0;
    virtual void Stub2() = 0;
    virtual int Stub3() = 0;
    virtual int Stub4() = 0;
    virtual int Stub5() = 0;
    virtual int Stub6() = 0;
    virtual int Stub7() = 0;
    virtual double Stub8() = 0;
    virtual ~ISPlayBack() = default;
};
