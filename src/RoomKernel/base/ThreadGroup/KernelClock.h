// Wall-clock readings of the kernel: milliseconds since 1970, from any thread.
#pragma once

#include <cstdint>
#include <sys/timeb.h>

// Seconds since 1970 times 1000 plus the milliseconds.
int64_t GetTimeMillis();

// The same reading as a timeb record (seconds and milliseconds).
timeb GetTimeb();
