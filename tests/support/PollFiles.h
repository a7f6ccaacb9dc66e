// Waiting for what another process writes (its log, a file it makes): there
// is nothing to block on, so the condition is polled on the real clock, every
// 50 ms, for at most `limit`. Any thread.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace test_support {

inline bool pollUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

} // namespace test_support
