// The co-host engine's "now": wall-clock milliseconds (seconds x 1000 plus
// nanoseconds / 1,000,000). Resend, loss and alert timing read it; a test may
// install a virtual clock before the engine starts threads. Any thread.
#pragma once

#include <cstdint>
#include <functional>

namespace cohost {

class EngineClock {
public:
    static uint64_t NowMs();
    // Whole seconds; without a virtual source it reads the kernel's coarse
    // seconds (time(), milliseconds behind at most), which costs a fraction
    // of a full read: the receive path asks it for every echo-requested
    // datagram.
    static int64_t NowSeconds();

    // An empty source restores the wall clock.
    static void SetSource(std::function<uint64_t()> aSource);
};

} // namespace cohost
