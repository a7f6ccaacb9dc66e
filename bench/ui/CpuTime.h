// CPU seconds (user + system) from getrusage, for the benchmarks that weigh a
// figure against the CPU a process spent rather than wall time.
#pragma once

#include <sys/resource.h>

namespace bench_ui {

// who: RUSAGE_SELF for this process, RUSAGE_CHILDREN for the reaped children.
inline double cpuSeconds(int who)
{
    rusage usage {};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace bench_ui
