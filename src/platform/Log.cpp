/*
 * Formats log lines, masks secrets in them and hands each to the one sink. write() formats and
 * passes on to writeMessage(), which adds the caller, runs redact() and then
 * AppHome::shownInText(), and takes the sink lock only for the output itself. redact() makes two
 * passes: redactUrls() first, then a scan for keys, where classify() decides whether the value
 * after a key is masked and how far it reaches. The level is an atomic read without a lock; the
 * sink pointer is shared under sinkLock().
 */
#include "platform/Log.h"

#include "platform/AppHome.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string_view>
#include <vector>

namespace platform {
namespace {

// Built on first use, so code that logs from another file's static initialiser finds the mutex
// ready.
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

// Debug lines are for development builds; a release build starts at Info.
#ifdef NDEBUG
std::atomic<int> gMinLevel{static_cast<int>(LogLevel::Info)};
#else
std::atomic<int> gMinLevel{static_cast<int>(LogLevel::Debug)};
#endif

void writeToStderr(LogLevel level, const std::string& line)
{
    // Indexed by the LogLevel values 0 to 3, so the order must follow the enum; the & 3 below
    // keeps the index inside the array.
    static const char kTags[] = {'D', 'I', 'W', 'E'};
    using namespace std::chrono;
    auto nowTime = system_clock::now();
    std::time_t seconds = system_clock::to_time_t(nowTime);
    // The part within the second: 1700000000123 ms since the epoch leaves 123.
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

constexpr std::string_view kMask = "***";
// A plain value runs to one of these: a space does not end it, so a secret
// with spaces in it is masked whole.
constexpr std::string_view kValueEnd = "&,;\r\n\"'}])<>";

// Plain ASCII ranges, independent of the locale. '-' and '.' belong to a key, so X-Api-Key or
// user.token is classified as one word.
bool isKeyChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
        || c == '.';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Length of the escape at text[i] that spells one key character ("%70" or
// "\u0070" for 'p'), 0 when there is none; the character goes to decoded.
size_t escapedKeyChar(std::string_view text, size_t i, char& decoded)
{
    // Reads exactly count hex digits, or gives -1 if the text ends or another character comes
    // first. For "%70" the digits give 7 * 16 + 0 = 112, which is 'p'.
    auto hexRun = [&](size_t from, size_t count) {
        int value = 0;
        for (size_t k = from; k < from + count; ++k) {
            if (k >= text.size() || hexValue(text[k]) < 0)
                return -1;
            value = value * 16 + hexValue(text[k]);
        }
        return value;
    };
    int value = -1;
    size_t length = 0;
    if (text[i] == '%') {
        value = hexRun(i + 1, 2);
        length = 3;
    } else if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'u') {
        value = hexRun(i + 2, 4);
        length = 6;
    }
    // Only ASCII key characters count, so "%20" (a space) ends a key instead of joining it. The
    // range test comes before the cast, which keeps the value representable as a char.
    if (value < 0 || value > 0x7f || !isKeyChar(static_cast<char>(value)))
        return 0;
    decoded = static_cast<char>(value);
    return length;
}

// Matches by substring after lowercasing, so accessToken counts because of "token", and so does
// design because of "sign". The WholeLine words are tried first and win when a key holds words of
// both lists.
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
    for (const char* word : {"password", "passwd", "pwd", "token", "secret", "receipt", "idcard", "vcode", "sign",
                             "session", "sessid", "ticket", "credential", "alipay", "openid", "unionid"})
        if (lower.find(word) != std::string::npos)
            return KeyKind::Value;
    // "key", "skey", "appkey", "api_key", "X-Api-Key" ... but not "keyword".
    if (lower.size() >= 3 && lower.compare(lower.size() - 3, 3, "key") == 0)
        return KeyKind::Value;
    return KeyKind::None;
}

// Commas, semicolons and brackets do not end a URL, so a query that contains them is masked as a
// whole.
bool isUrlEnd(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '"' || c == '\'' || c == '<' || c == '>'
        || c == '`';
}

// Masks the user info ("user:password@") and the query of every URL in text:
// both may carry secrets under names no filter knows.
std::string redactUrls(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    for (;;) {
        const size_t mark = text.find("://", i);
        // A "://" without a letter before it is no URL: it is copied and the search goes on behind
        // it. The test for mark == 0 must come before text[mark - 1] is read.
        if (mark == std::string::npos || mark == 0 || !std::isalpha(static_cast<unsigned char>(text[mark - 1]))) {
            if (mark == std::string::npos) {
                out.append(text, i, std::string::npos);
                return out;
            }
            out.append(text, i, mark + 3 - i);
            i = mark + 3;
            continue;
        }
        size_t authority = mark + 3;
        out.append(text, i, authority - i);
        size_t end = authority;
        while (end < text.size() && !isUrlEnd(text[end]))
            ++end;
        const std::string_view url(text.data() + authority, end - authority);
        // The '@' is looked for only before the path, query or fragment, so one in a path is not
        // taken for user info. The last one counts, because a password may itself hold an '@'.
        const size_t hostEnd = std::min(url.find_first_of("/?#"), url.size());
        const size_t at = url.substr(0, hostEnd).rfind('@');
        size_t k = 0;
        if (at != std::string_view::npos) {
            out += kMask;
            k = at;
        }
        const size_t query = url.find('?', k);
        if (query == std::string_view::npos) {
            out.append(url.substr(k));
        } else {
            out.append(url.substr(k, query + 1 - k));
            const size_t fragment = url.find('#', query);
            if (fragment != query + 1)
                out += kMask;
            // The fragment is kept here, but the key scan in redact() still goes over it.
            if (fragment != std::string_view::npos)
                out.append(url.substr(fragment));
        }
        i = end;
    }
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}



// Index just past the balanced {...} or [...] starting at from (or the end).
size_t skipBlock(const std::string& text, size_t from)
{
    // Both bracket kinds share one depth, and brackets inside double-quoted strings are not
    // counted: {"a":"}"} ends at its ninth character. A block that never closes reaches to the end
    // of the text, so all of it is masked.
    int depth = 0;
    bool inString = false;
    for (size_t k = from; k < text.size(); ++k) {
        char c = text[k];
        if (inString) {
            // Skips the escaped character, so \" does not end the string.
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
    // No thread can be inside the old sink here, since writeMessage() holds the same lock while it
    // calls the sink.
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
    // The first vsnprintf uses up args, so formatting a second time needs its own copy, taken
    // beforehand.
    va_list again;
    va_copy(again, args);
    char small[512];
    // Returns the full length without the terminator even when the text was cut. Up to 511
    // characters fit the stack buffer; from 512 on the message is formatted again into a heap
    // buffer of needed + 1 bytes.
    int needed = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    std::string message;
    if (needed < 0) {
        // On a formatting error the bare format string is logged, so the line is not lost.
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
    // Checked again because callers may come here directly, without write().
    if (static_cast<int>(level) < gMinLevel.load(std::memory_order_relaxed))
        return;
    std::string text = function ? function : "?";
    text += " [Line ";
    text += std::to_string(line);
    text += "] ";
    text += message;
    // Done before the lock is taken, so a long text being masked does not hold up other threads'
    // output.
    text = AppHome::shownInText(redact(std::move(text)));
    std::lock_guard<std::mutex> guard(sinkLock());
    if (Sink* sink = sinkSlot())
        (*sink)(level, text);
    else
        writeToStderr(level, text);
}

std::string Log::redact(std::string input)
{
    const std::string text = redactUrls(input);
    const size_t n = text.size();
    std::string out;
    out.reserve(n);
    size_t i = 0;
    // Each turn copies one ordinary character or takes a whole key with its value.
    // "user=bob&token=abc" passes "user" and "bob" through as unknown keys and ends as
    // "user=bob&token=***".
    while (i < n) {
        char first = 0;
        if (!isKeyChar(text[i]) && escapedKeyChar(text, i, first) == 0) {
            out += text[i++];
            continue;
        }
        // The key, with any percent or \\u escapes of its letters decoded.
        size_t start = i;
        std::string key;
        for (;;) {
            char decoded = 0;
            if (i < n && isKeyChar(text[i])) {
                key += text[i++];
            } else if (size_t length = i < n ? escapedKeyChar(text, i, decoded) : 0) {
                key += decoded;
                i += length;
            } else {
                break;
            }
        }
        // The key goes out as it was written; the decoded form serves only classify().
        // "%74oken=abc" is recognised as token and becomes "%74oken=***".
        out.append(text, start, i - start);
        KeyKind kind = classify(key);
        if (kind == KeyKind::None)
            continue;

        // <token>value</token>
        if (start > 0 && text[start - 1] == '<' && i < n && text[i] == '>') {
            out += '>';
            ++i;
            // The value ends at the next '<'. The closing tag's key has '/' before it and no
            // separator behind it, so it passes through unchanged.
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
        // Backslashes are skipped too, for JSON held inside a string, as in \"token\":\"abc\".
        while (j < n && (text[j] == '"' || text[j] == '\'' || text[j] == '\\'))
            ++j;
        while (j < n && isBlank(text[j]))
            ++j;
        // Without a separator nothing is masked. i still stands right behind the key, so the
        // characters j passed over are copied by the next turns.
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
        // A value opened by \" closes only at the same escaped quote, so a bare quote inside does
        // not end it. Both delimiters are then two characters long.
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
                    // Jumps over an escaped character, so "a\"b" is one value. k may pass n here,
                    // which leaves close at n.
                    k += 2;
                } else if (text[k] == quote) {
                    close = k;
                    break;
                } else {
                    ++k;
                }
            }
            out.append(text, i, open);
            // An empty value gets no mask and stays visibly empty. Without a closing quote
            // everything up to the end is masked.
            if (close > i + open)
                out += kMask;
            i = close;
            if (i < n) {
                out.append(text, i, open);
                i += open;
            }
        } else if (c == '{' || c == '[') {
            // One mask replaces the whole nested value: "token": {"a":1} becomes "token": ***.
            out += kMask;
            i = skipBlock(text, i);
        } else {
            // A Cookie value "a=1; b=2" is masked past its ';' because the key is WholeLine, while
            // a plain token stops there. This applies only to unquoted values; quotes and brackets
            // set their own end for both kinds.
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
