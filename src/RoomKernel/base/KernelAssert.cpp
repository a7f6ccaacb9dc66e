/*
 * Logs the failure at error level, then flushes standard error before abort, which need not flush
 * open streams.
 */
#include "RoomKernel/base/KernelAssert.h"

#include "RoomKernel/base/KernelLog.h"

#include <cstdio>
#include <cstdlib>

void KernelAssertFailed(const char* apText, const char* apSource, const char* apFunction)
{
    KernelLogAt(KERNEL_LOG_ERROR, "Assertion failed: %s, source %s, function %s", apText, apSource, apFunction);
    std::fflush(stderr);
    std::abort();
}
