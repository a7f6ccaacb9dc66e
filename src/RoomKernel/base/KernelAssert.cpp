#include "RoomKernel/base/KernelAssert.h"

#include <cstdio>
#include <cstdlib>

void KernelAssertFailed(const char* apText, const char* apSource, const char* apFunction)
{
    std::fprintf(stderr, "Assertion failed: %s, source %s, function %s\n", apText, apSource, apFunction);
    std::fflush(stderr);
    std::abort();
}
