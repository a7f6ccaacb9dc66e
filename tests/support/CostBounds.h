// Cost-bound tests measure a reader's CPU time and peak memory. They hold in
// the address-sanitized build; ThreadSanitizer's shadow memory and its
// instrumentation of every access measure the sanitizer, not the reader, so
// there they are skipped and the run looks for races only.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <optional>

#if defined(__SANITIZE_THREAD__)
#define SKIP_COST_BOUNDS_UNDER_THREAD_SANITIZER() \
    GTEST_SKIP() << "cost bounds are measured in the address-sanitized build"
// For a test that checks more than cost: it keeps its other checks there.
inline constexpr bool kCostBoundsMeasured = false;
#else
#define SKIP_COST_BOUNDS_UNDER_THREAD_SANITIZER() (void)0
inline constexpr bool kCostBoundsMeasured = true;
#endif

namespace test_support {

// The calling thread's CPU time in seconds: what it did, not how long it
// waited for a loaded machine.
inline double threadCpuSeconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// How long the calling thread has waited, ready, for a processor (nothing
// where the kernel does not say): a hold of the thread measured on the wall
// clock less this is what the thread did or waited on, not what a loaded
// machine kept it from.
inline std::optional<std::chrono::nanoseconds> threadQueuedTime()
{
    std::ifstream stat("/proc/thread-self/schedstat");
    unsigned long long running = 0, queued = 0;
    if (!(stat >> running >> queued))
        return std::nullopt;
    return std::chrono::nanoseconds(queued);
}

} // namespace test_support
