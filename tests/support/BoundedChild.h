// Runs a piece of a hostile-input test in a forked child held to a CPU limit,
// so that a decoder that runs away is killed and fails its row instead of
// hanging the program, and reports what the piece cost: its CPU time and how
// much the child's peak resident memory grew. Call from the test's thread.
#pragma once

#include "support/ForkedReport.h"

#include <functional>
#include <vector>

#include <sys/resource.h>

namespace test_support {

struct BoundedCost {
    bool finished = false;   // false: crashed, or killed at the CPU limit
    long result = 0;         // what the piece returned
    double cpuSeconds = 0;
    long peakGrowthMiB = 0;
};

inline double cpuSecondsOf(const rusage& usage)
{
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The CPU this process spends to take `bytes` of fresh memory, fill it and
// give it back: the price of a page's first touch, which some virtual
// machines make dearer than the work a bound is about. A bound on a piece
// that must hold that much memory adds it, measured in the same run.
inline double firstTouchCpuSeconds(size_t bytes)
{
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    {
        std::vector<unsigned char> fresh(bytes, 1);
        volatile unsigned char last = fresh.back();
        (void)last;
    }
    getrusage(RUSAGE_SELF, &after);
    return cpuSecondsOf(after) - cpuSecondsOf(before);
}

// The child is killed after killAfterSeconds of CPU, well past any bound a
// row checks, so a row that fails still ends quickly.
inline BoundedCost costInChild(const std::function<long()>& piece, int killAfterSeconds = 8)
{
    const auto report = reportFromChild<3>([&] {
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        rlimit cpu{};
        cpu.rlim_cur = rlim_t(cpuSecondsOf(before)) + rlim_t(killAfterSeconds);
        cpu.rlim_max = cpu.rlim_cur + 1;
        setrlimit(RLIMIT_CPU, &cpu);
        const long result = piece();
        getrusage(RUSAGE_SELF, &after);
        return std::array<long, 3>{result, (after.ru_maxrss - before.ru_maxrss) / 1024,
                                   long((cpuSecondsOf(after) - cpuSecondsOf(before)) * 1e6)};
    });
    BoundedCost cost;
    if (report) {
        cost.finished = true;
        cost.result = (*report)[0];
        cost.peakGrowthMiB = (*report)[1];
        cost.cpuSeconds = double((*report)[2]) / 1e6;
    }
    return cost;
}

} // namespace test_support
