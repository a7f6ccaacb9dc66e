#include "QXVideo/EngineLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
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

// Appends within the line's room (one byte is kept for the terminator).
void AppendToLine(char* apLine, size_t auSize, size_t& auLen, const char* apText, size_t auTextLen)
{
    const size_t uRoom = auSize - 1 - auLen;
    const size_t uCopy = auTextLen < uRoom ? auTextLen : uRoom;
    std::memcpy(apLine + auLen, apText, uCopy);
    auLen += uCopy;
}

// The receive path's lines only hold %s, %d and %u: those are written here,
// as printf writes them, without going through its general machinery. False
// at any other conversion, which printf then formats from the start.
bool FormatSimple(char* apLine, size_t auSize, size_t& auLen, const char* apFormat, va_list aArgs)
{
    auLen = 0;
    for (const char* p = apFormat; *p;) {
        const char* pPercent = std::strchr(p, '%');
        if (pPercent == nullptr) {
            AppendToLine(apLine, auSize, auLen, p, std::strlen(p));
            break;
        }
        AppendToLine(apLine, auSize, auLen, p, static_cast<size_t>(pPercent - p));
        char szNumber[16];
        switch (pPercent[1]) {
        case 's': {
            const char* pText = va_arg(aArgs, const char*);
            if (pText == nullptr)
                pText = "(null)";
            AppendToLine(apLine, auSize, auLen, pText, std::strlen(pText));
            break;
        }
        case 'd':
        case 'u': {
            unsigned int uValue = 0;
            bool bNegative = false;
            if (pPercent[1] == 'd') {
                const int iValue = va_arg(aArgs, int);
                bNegative = iValue < 0;
                uValue = bNegative ? 0u - static_cast<unsigned int>(iValue) : static_cast<unsigned int>(iValue);
            } else {
                uValue = va_arg(aArgs, unsigned int);
            }
            char* pEnd = szNumber + sizeof(szNumber);
            char* pDigit = pEnd;
            do {
                *--pDigit = static_cast<char>('0' + uValue % 10);
                uValue /= 10;
            } while (uValue != 0);
            if (bNegative)
                *--pDigit = '-';
            AppendToLine(apLine, auSize, auLen, pDigit, static_cast<size_t>(pEnd - pDigit));
            break;
        }
        case '%':
            AppendToLine(apLine, auSize, auLen, "%", 1);
            break;
        default:
            return false;
        }
        p = pPercent + 2;
    }
    apLine[auLen] = '\0';
    return true;
}

#ifdef NDEBUG
std::atomic<bool> gbDetail{false};
#else
std::atomic<bool> gbDetail{true};
#endif

void WriteLine(const char* apFormat, va_list args)
{
    // The receive path logs several lines per datagram when detail is on, so
    // a line is built on the stack, and plain texts and numbers are written
    // without printf.
    char szLine[2048];
    size_t uLen = 0;
    va_list simpleArgs;
    va_copy(simpleArgs, args);
    const bool bSimple = FormatSimple(szLine, sizeof(szLine), uLen, apFormat, simpleArgs);
    va_end(simpleArgs);
    if (!bSimple) {
        std::vsnprintf(szLine, sizeof(szLine), apFormat, args);
        uLen = std::strlen(szLine);
    }
    while (uLen > 0 && (szLine[uLen - 1] == '\n' || szLine[uLen - 1] == '\r'))
        --uLen;

    std::scoped_lock oLock(SinkMutex());
    if (Sink()) {
        // Each thread hands the sink one string whose storage it keeps, except
        // when the sink itself logs while it still holds that string, or once
        // the thread's storage has gone: at exit a thread's own objects go
        // before the process-wide ones, whose destructors still log.
        thread_local bool tbLineGone = false;
        struct Line {
            std::string sText;
            ~Line() { tbLineGone = true; }
        };
        thread_local bool tbInSink = false;
        if (tbInSink || tbLineGone) {
            Sink()(std::string(szLine, uLen));
            return;
        }
        thread_local Line tLine;
        std::string& tLineText = tLine.sText;
        tLineText.assign(szLine, uLen);
        tbInSink = true;
        struct Leave {
            ~Leave() { tbInSink = false; }
        } oLeave;
        Sink()(tLineText);
        return;
    }
    szLine[uLen] = '\n';
    std::fwrite(szLine, 1, uLen + 1, stdout);
}

} // namespace

void EngineLog(const char* apFormat, ...)
{
    va_list args;
    va_start(args, apFormat);
    WriteLine(apFormat, args);
    va_end(args);
}

void EngineLogDetail(const char* apFormat, ...)
{
    if (!gbDetail.load(std::memory_order_relaxed))
        return;
    va_list args;
    va_start(args, apFormat);
    WriteLine(apFormat, args);
    va_end(args);
}

void SetEngineLogDetail(bool abOn)
{
    gbDetail.store(abOn, std::memory_order_relaxed);
}

bool EngineLogDetailOn()
{
    return gbDetail.load(std::memory_order_relaxed);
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
