// Installs a virtual engine clock for one test: the engine's resend, loss
// and alert timing read it; the test moves it forward.
#pragma once

#include "QXVideo/EngineClock.h"

#include <atomic>
#include <cstdint>

class VirtualClock {
public:
    explicit VirtualClock(uint64_t start = 1'000'000'000)
        : m_now(start)
    {
        cohost::EngineClock::SetSource([this] { return m_now.load(); });
    }
    ~VirtualClock() { cohost::EngineClock::SetSource({}); }

    void advance(uint64_t ms) { m_now += ms; }
    uint64_t now() const { return m_now.load(); }

private:
    std::atomic<uint64_t> m_now;
};
