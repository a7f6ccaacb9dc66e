#include "platform/Log.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string_view>
#include <vector>

namespace platform {
namespace {

std::mutex& sinkLock()
{
    static std::mutex lock;
    return lock;
}

// Guarded by sinkLock(). Left to leak so threads may log during static
// destruction at exit.
Log::Sink*& sinkSlot()
{
    static Log::Sink* sink = nullptr;
    return sink;
}

std::atomic<int> gMinLevel{static_cast<int>(LogLevel::Debug)};

void writeToStderr(LogLevel level, const std::string& line)
{
    static const char kTags[] = {'D', 'I', 'W', 'E'};
    using namespace std::chrono;
    auto nowTime = system_clock::now();
    std::time_t seconds = system_clock::to_time_t(nowTime);
    auto millis = duration_cast<milliseconds>(nowTime.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::fprintf(stderr, "%s.%03d %c %s\n", stamp, static_cast<int>(millis),
                 kTags[static_cast<int>(level) & 3], line.c_str());
}

// ---- secret filter ---------------------------------------------------------

enum class KeyKind { None, Value, WholeLine };

bool isKeyChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
        || c == '.';
}

KeyKind classify(std::string_view key)
{
    std::string lower(key);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    // Cookies and auth headers carry spaces and ';' inside their values.
    for (const char* word : {"cookie", "authorization"})
        if (lower.find(word) != std::string::npos)
            return KeyKind::WholeLine;
    for (const char* word : {"password", "passwd", "pwd", "token", "secret", "receipt", "idcard", "vcode"})
        if (lower.find(word) != std::string::npos)
            return KeyKind::Value;
    return KeyKind::None;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

constexpr std::string_view kMask = "***";
constexpr std::string_view kValueEnd = "&,; \t\r\n\"'}])<>";

// Index just past the balanced {...} or [...] starting at from (or the end).
size_t skipBlock(const std::string& text, size_t from)
{
    int depth = 0;
    bool inString = false;
    for (size_t k = from; k < text.size(); ++k) {
        char c = text[k];
        if (inString) {
            if (c == '\\')
                ++k;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (--depth == 0)
                return k + 1;
        }
    }
    return text.size();
}

} // namespace

void Log::setSink(Sink sink)
{
    std::lock_guard<std::mutex> guard(sinkLock());
    delete sinkSlot();
    sinkSlot() = sink ? new Sink(std::move(sink)) : nullptr;
}

void Log::setMinLevel(Level level)
{
    gMinLevel.store(static_cast<int>(level), std::memory_order_relaxed);
}

LogLevel Log::minLevel()
{
    return static_cast<Level>(gMinLevel.load(std::memory_order_relaxed));
}

void Log::write(Level level, const char* function, int line, const char* format, ...)
{
    if (static_cast<int>(level) < gMinLevel.load(std::memory_order_relaxed))
        return;
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    char small[512];
    int needed = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    std::string message;
    if (needed < 0) {
        message = format;
    } else if (static_cast<size_t>(needed) < sizeof small) {
        message.assign(small, static_cast<size_t>(needed));
    } else {
        std::vector<char> big(static_cast<size_t>(needed) + 1);
        std::vsnprintf(big.data(), big.size(), format, again);
        message.assign(big.data(), static_cast<size_t>(needed));
    }
    va_end(again);
    writeMessage(level, function, line, message);
}

void Log::writeMessage(Level level, const char* function, int line, const std::string& message)
{
    if (static_cast<int>(level) < gMinLevel.load(std::memory_order_relaxed))
        return;
    std::string text = function ? function : "?";
    text += " [Line ";
    text += std::to_string(line);
    text += "] ";
    text += message;
    text = redact(std::move(text));
    std::lock_guard<std::mutex> guard(sinkLock());
    if (Sink* sink = sinkSlot())
        (*sink)(level, text);
    else
        writeToStderr(level, text);
}

std::string Log::redact(std::string text)
{
    const size_t n = text.size();
    std::string out;
    out.reserve(n);
    size_t i = 0;
    while (i < n) {
        if (!isKeyChar(text[i])) {
            out += text[i++];
            continue;
        }
        size_t start = i;
        while (i < n && isKeyChar(text[i]))
            ++i;
        out.append(text, start, i - start);
        KeyKind kind = classify(std::string_view(text).substr(start, i - start));
        if (kind == KeyKind::None)
            continue;

        // <token>value</token>
        if (start > 0 && text[start - 1] == '<' && i < n && text[i] == '>') {
            out += '>';
            ++i;
            size_t end = text.find('<', i);
            if (end == std::string::npos)
                end = n;
            if (end > i)
                out += kMask;
            i = end;
            continue;
        }

        // Closing quotes of a quoted key, then '=' or ':'.
        size_t j = i;
        while (j < n && (text[j] == '"' || text[j] == '\'' || text[j] == '\\'))
            ++j;
        while (j < n && isBlank(text[j]))
            ++j;
        if (j >= n || (text[j] != '=' && text[j] != ':'))
            continue;
        ++j;
        while (j < n && isBlank(text[j]))
            ++j;
        out.append(text, i, j - i);
        i = j;
        if (i >= n)
            break;

        char c = text[i];
        bool escapedQuote = c == '\\' && i + 1 < n && (text[i + 1] == '"' || text[i + 1] == '\'');
        if (c == '"' || c == '\'' || escapedQuote) {
            char quote = escapedQuote ? text[i + 1] : c;
            size_t open = escapedQuote ? 2 : 1;
            size_t k = i + open;
            size_t close = n;
            while (k < n) {
                if (escapedQuote) {
                    if (text[k] == '\\' && k + 1 < n && text[k + 1] == quote) {
                        close = k;
                        break;
                    }
                    ++k;
                } else if (text[k] == '\\') {
                    k += 2;
                } else if (text[k] == quote) {
                    close = k;
                    break;
                } else {
                    ++k;
                }
            }
            out.append(text, i, open);
            if (close > i + open)
                out += kMask;
            i = close;
            if (i < n) {
                out.append(text, i, open);
                i += open;
            }
        } else if (c == '{' || c == '[') {
            out += kMask;
            i = skipBlock(text, i);
        } else {
            size_t end = kind == KeyKind::WholeLine ? text.find_first_of("\r\n", i)
                                                    : text.find_first_of(kValueEnd, i);
            if (end == std::string::npos)
                end = n;
            if (end > i)
                out += kMask;
            i = end;
        }
    }
    return out;
}

} // namespace platform
