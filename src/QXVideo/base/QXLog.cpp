/*
 * Formats each line into a stack buffer before taking the lock, so threads wait for one another
 * only while writing to standard output.
 */
#include "QXVideo/base/QXLog.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace qxvideo {

namespace {
std::atomic<bool> g_bEnabled { true };
std::mutex g_oLogMutex;
}

void QXLog(const char* apFormat, ...)
{
    if (!g_bEnabled.load(std::memory_order_relaxed)) return;
    char szLine[1024];
    va_list args;
    va_start(args, apFormat);
    // Text beyond 1023 characters is cut, its closing newline included; the check below then
    // supplies one.
    vsnprintf(szLine, sizeof(szLine), apFormat, args);
    va_end(args);
    const size_t len = strlen(szLine);
    std::lock_guard<std::mutex> lock(g_oLogMutex);
    fwrite(szLine, 1, len, stdout);
    if (len == 0 || szLine[len - 1] != '\n') fputc('\n', stdout);
}

void QXLogEnable(bool abEnabled) { g_bEnabled.store(abEnabled); }
bool QXLogEnabled() { return g_bEnabled.load(); }

} // namespace qxvideo
