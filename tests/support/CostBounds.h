// Cost-bound tests measure a reader's CPU time and peak memory. They hold in
// the address-sanitized build; ThreadSanitizer's shadow memory and its
// instrumentation of every access measure the sanitizer, not the reader, so
// there they are skipped and the run looks for races only.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <optional>

#include <sys/resource.h>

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

// How the calling thread spent a span: on a processor, waiting for one (a
// loaded machine's share), or asleep, blocked on a lock, a join, a socket.
// The wall time tells a call that waits for seconds; this tells one that
// waits at all from one a loaded machine only slowed. Without the kernel's
// scheduler statistics (`known` false) only the wall time is true.
class ThreadSpan {
public:
    struct Use {
        bool known = false;
        double wallMs = 0;
        double runMs = 0;    // on a processor
        double queuedMs = 0; // ready, waiting for a processor
        double asleepMs = 0; // neither: blocked
        long sleeps = 0;     // times it blocked
        // What the thread itself held the span for: all but the waits for
        // a processor where they are known.
        double heldMs() const { return known ? runMs + asleepMs : wallMs; }
        // The time asleep of a span in which the thread blocked: a wait of
        // its own. On this kind of machine a thread that never blocked also
        // loses spans the kernel shows neither as running nor as waiting
        // for a processor (13 ms at a time with three busy loops on its
        // processor): those are the machine's.
        double blockedMs() const { return sleeps > 0 ? asleepMs : 0.0; }
    };
    ThreadSpan() : m_known(read(m_from)) {}
    Use end() const
    {
        Sample to;
        Use use;
        use.known = read(to) && m_known;
        use.wallMs = std::chrono::duration<double, std::milli>(to.at - m_from.at).count();
        use.runMs = double(to.runNs - m_from.runNs) / 1e6;
        use.queuedMs = double(to.queuedNs - m_from.queuedNs) / 1e6;
        use.asleepMs = std::max(0.0, use.wallMs - use.runMs - use.queuedMs);
        use.sleeps = to.sleeps - m_from.sleeps;
        return use;
    }

private:
    struct Sample {
        std::chrono::steady_clock::time_point at;
        uint64_t runNs = 0;
        uint64_t queuedNs = 0;
        long sleeps = 0;
    };
    static bool read(Sample& sample)
    {
        sample.at = std::chrono::steady_clock::now();
        sample.runNs = uint64_t(threadCpuSeconds() * 1e9);
        rusage usage {};
        ::getrusage(RUSAGE_THREAD, &usage);
        sample.sleeps = usage.ru_nvcsw;
        const auto queued = threadQueuedTime();
        sample.queuedNs = queued ? uint64_t(queued->count()) : 0;
        return queued.has_value();
    }

    Sample m_from;
    bool m_known;
};

} // namespace test_support
