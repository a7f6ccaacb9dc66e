/*
 * Formats each line into a fixed buffer and passes it to the installed sink, or to standard error
 * when there is none.
 */
#include "RoomKernel/base/KernelLog.h"

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>

namespace {

std::mutex g_oSinkMutex;
std::shared_ptr<const KernelLogSink> g_pSink; // guarded by g_oSinkMutex

void Emit(EKernelLogLevel aeLevel, const char* apFormat, va_list aArgs)
{
    char szLine[1024];
    // Text beyond 1023 characters is cut off.
    std::vsnprintf(szLine, sizeof(szLine), apFormat, aArgs);
    std::shared_ptr<const KernelLogSink> pSink;
    {
        // The copied pointer keeps the sink alive if another thread replaces it meanwhile, and the
        // sink runs without the lock held.
        std::lock_guard<std::mutex> lock(g_oSinkMutex);
        pSink = g_pSink;
    }
    if (pSink) {
        (*pSink)(aeLevel, szLine);
        return;
    }
    // One write per line keeps lines of different threads apart.
    std::fprintf(stderr, "%s\n", szLine);
}

} // namespace

void KernelLog(const char* apFormat, ...)
{
    va_list args;
    va_start(args, apFormat);
    Emit(KERNEL_LOG_DEBUG, apFormat, args);
    va_end(args);
}

void KernelLogAt(EKernelLogLevel aeLevel, const char* apFormat, ...)
{
    va_list args;
    va_start(args, apFormat);
    Emit(aeLevel, apFormat, args);
    va_end(args);
}

void SetKernelLogSink(KernelLogSink aSink)
{
    // An empty function becomes a null pointer, which Emit takes as standard error.
    auto pSink = aSink ? std::make_shared<const KernelLogSink>(std::move(aSink)) : nullptr;
    std::lock_guard<std::mutex> lock(g_oSinkMutex);
    g_pSink = std::move(pSink);
}
