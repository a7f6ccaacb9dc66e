/*
 * Reads the real-time clock, so readings can jump when the system time is set; fractions of a
 * millisecond are dropped.
 */
#include "RoomKernel/base/ThreadGroup/KernelClock.h"

#include <ctime>

timeb GetTimeb()
{
    timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    timeb tb {};
    tb.time = ts.tv_sec;
    tb.millitm = static_cast<unsigned short>(ts.tv_nsec / 1000000);
    return tb;
}

int64_t GetTimeMillis()
{
    const timeb tb = GetTimeb();
    return static_cast<int64_t>(tb.time) * 1000 + tb.millitm;
}
