// What the window's calls into a playing song (a seek, a pause, a stop) held
// the main thread for: each only leaves word for the device's writer, so it
// must never sleep on it. A call that waits for the writer blocks for a piece
// or more (12 to 99 ms on a busy machine, or the stand-in device's whole
// gate); one that does not blocks not at all. Only the time of a call that
// blocked counts as waiting (test_support::ThreadSpan::Use::blockedMs).
// Where the kernel tells nothing of the waits for a processor, the wall time
// stands in.
#pragma once

#include "support/CostBounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace player_test {

class CallHolds {
public:
    void measure(const std::function<void()>& call)
    {
        const test_support::ThreadSpan span;
        call();
        m_uses.push_back(span.end());
    }

    // The median call never blocked for more than 1 ms, nine in ten not for
    // 5 ms; nine in ten held the thread, blocked or at work, under 20 ms, so
    // that a call that spins on the writer shows too.
    void expectNoWaits(const char* action) const
    {
        ASSERT_FALSE(m_uses.empty());
        const auto held = sorted([](const Use& use) { return use.runMs + use.blockedMs(); });
        const auto wall = sorted([](const Use& use) { return use.wallMs; });
        std::printf("%s: held median %.3f ms, slowest %.3f ms; wall time slowest %.3f ms\n", action,
                    held[held.size() / 2], held.back(), wall.back());
        if (!std::all_of(m_uses.begin(), m_uses.end(), [](const Use& use) { return use.known; })) {
            EXPECT_LE(wall[wall.size() / 2], 2.0) << action << ": median " << wall[wall.size() / 2] << " ms";
            EXPECT_LT(wall[ninth(wall)], 20.0) << action << ": one call in ten or more took " << wall[ninth(wall)]
                                               << " ms";
            return;
        }
        const auto blocked = sorted([](const Use& use) { return use.blockedMs(); });
        EXPECT_LE(blocked[blocked.size() / 2], 1.0) << action << ": median blocked " << blocked[blocked.size() / 2]
                                                    << " ms";
        EXPECT_LT(blocked[ninth(blocked)], 5.0) << action << ": one call in ten or more blocked "
                                                << blocked[ninth(blocked)] << " ms, waiting for the writer";
        EXPECT_LT(held[ninth(held)], 20.0) << action << ": one call in ten or more held the thread "
                                           << held[ninth(held)] << " ms";
    }

private:
    using Use = test_support::ThreadSpan::Use;
    std::vector<double> sorted(double (*of)(const Use&)) const
    {
        std::vector<double> values;
        for (const Use& use : m_uses)
            values.push_back(of(use));
        std::sort(values.begin(), values.end());
        return values;
    }
    static size_t ninth(const std::vector<double>& values) { return values.size() * 9 / 10; }

    std::vector<Use> m_uses;
};

} // namespace player_test
