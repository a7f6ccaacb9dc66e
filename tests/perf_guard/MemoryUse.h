// What the memory guard reads: the resident memory the kernel counts for this
// process and, under a sanitizer, the heap the program itself holds (a
// sanitizer's shadow and its quarantine of freed blocks grow the resident
// figure with no fault of the program's).
#pragma once

#include "perf_guard/LoopbackRoom.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VELMORA_PERF_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELMORA_PERF_SANITIZED 1
#endif

#ifdef VELMORA_PERF_SANITIZED
// The sanitizer runtimes' allocator statistics (GCC ships no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace perf {

// The figure the guard holds flat: resident bytes in a plain build, live heap
// bytes under a sanitizer.
inline int64_t guardedBytes()
{
#ifdef VELMORA_PERF_SANITIZED
    return int64_t(__sanitizer_get_current_allocated_bytes());
#else
    return residentBytes();
#endif
}

inline const char* guardedName()
{
#ifdef VELMORA_PERF_SANITIZED
    return "live heap (sanitized build)";
#else
    return "resident memory";
#endif
}

} // namespace perf
