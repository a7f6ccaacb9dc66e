#include "QXVideo/EngineLog.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace cohost {
namespace {

std::recursive_mutex& SinkMutex()
{
    static std::recursive_mutex oMutex;
    return oMutex;
}

EngineLogSink& Sink()
{
    static EngineLogSink oSink;
    return oSink;
}

} // namespace

void EngineLog(const char* apFormat, ...)
{
    char szLine[2048];
    va_list args;
    va_start(args, apFormat);
    std::vsnprintf(szLine, sizeof(szLine), apFormat, args);
    va_end(args);
    std::string strLine(szLine);
    while (!strLine.empty() && (strLine.back() == '\n' || strLine.back() == '\r'))
        strLine.pop_back();

    std::scoped_lock oLock(SinkMutex());
    if (Sink()) {
        Sink()(strLine);
        return;
    }
    strLine.push_back('\n');
    std::fputs(strLine.c_str(), stdout);
}

void SetEngineLogSink(EngineLogSink aSink)
{
    std::scoped_lock oLock(SinkMutex());
    Sink() = std::move(aSink);
}

std::string RedactRtmpUrl(const char* apUrl)
{
    if (apUrl == nullptr)
        return "(null)";
    std::string strUrl(apUrl);
    const size_t uQuery = strUrl.find('?');
    const bool bHasQuery = uQuery != std::string::npos;
    if (bHasQuery)
        strUrl.resize(uQuery);
    const size_t uScheme = strUrl.find("://");
    const size_t uPath = strUrl.find('/', uScheme == std::string::npos ? 0 : uScheme + 3);
    const size_t uLast = strUrl.rfind('/');
    if (uPath != std::string::npos && uLast != std::string::npos && uLast >= uPath && uLast + 1 < strUrl.size())
        strUrl = strUrl.substr(0, uLast + 1) + "***";
    return bHasQuery ? strUrl + "?***" : strUrl;
}

} // namespace cohost
