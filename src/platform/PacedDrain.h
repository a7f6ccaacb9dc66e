// A buffer's drain at a fixed pace that runs only while the buffer holds
// something: a repeating timer started by filled() and stopped at the first
// tick that finds nothing, so a quiet buffer leaves the main loop asleep
// instead of waking it every interval. The pace stays the same: a tick comes
// no sooner than an interval after the one before.
//
// filled() may be called from any thread, after the item is in the buffer;
// the drain runs on the main loop and answers whether it found anything.
// stop() and the destructor are main-thread only; no drain runs after them.
#pragma once

#include "platform/MainLoop.h"

#include <chrono>
#include <functional>
#include <mutex>

namespace platform {

class PacedDrain {
public:
    PacedDrain(std::chrono::milliseconds interval, std::function<bool()> drain);
    ~PacedDrain();
    PacedDrain(const PacedDrain&) = delete;
    PacedDrain& operator=(const PacedDrain&) = delete;

    void filled();
    // For good: later fills are ignored.
    void stop();
    // Whether a tick is pending (the main loop will wake for it).
    bool isRunning() const;

private:
    void tick();

    const std::chrono::milliseconds m_interval;
    const std::function<bool()> m_drain;
    mutable std::mutex m_lock;
    MainLoop::Handle m_timer = 0;  // guarded by m_lock
    uint64_t m_fills = 0;          // guarded by m_lock
    bool m_stopped = false;        // guarded by m_lock
};

} // namespace platform
