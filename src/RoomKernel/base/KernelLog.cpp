#include "RoomKernel/base/KernelLog.h"

#include <cstdarg>
#include <cstdio>

void KernelLog(const char* apFormat, ...)
{
    char szLine[1024];
    va_list args;
    va_start(args, apFormat);
    std::vsnprintf(szLine, sizeof(szLine), apFormat, args);
    va_end(args);
    // One write per line keeps lines of different threads apart.
    std::fputs(szLine, stderr);
    std::fputc('\n', stderr);
}
