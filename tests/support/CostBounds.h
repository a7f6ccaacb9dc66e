// Cost-bound tests measure a reader's CPU time and peak memory. They hold in
// the address-sanitized build; ThreadSanitizer's shadow memory and its
// instrumentation of every access measure the sanitizer, not the reader, so
// there they are skipped and the run looks for races only.
#pragma once

#include <gtest/gtest.h>

#if defined(__SANITIZE_THREAD__)
#define SKIP_COST_BOUNDS_UNDER_THREAD_SANITIZER() \
    GTEST_SKIP() << "cost bounds are measured in the address-sanitized build"
// For a test that checks more than cost: it keeps its other checks there.
inline constexpr bool kCostBoundsMeasured = false;
#else
#define SKIP_COST_BOUNDS_UNDER_THREAD_SANITIZER() (void)0
inline constexpr bool kCostBoundsMeasured = true;
#endif
