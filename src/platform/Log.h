// The program's one log. Every line is "function [Line N] message", passes the
// secret filter (redact) and then goes to one sink: stderr unless a test or the
// app installs its own. Any thread may log; lines never interleave. A sink must
// not log itself.
#pragma once

#include <functional>
#include <string>

namespace platform {

enum class LogLevel { Debug = 0, Info = 1, Warning = 2, Error = 3 };

class Log {
public:
    using Level = LogLevel;
    using Sink = std::function<void(Level, const std::string&)>;

    // Installs the sink; an empty one restores the stderr sink.
    static void setSink(Sink sink);
    // Lines below this level are dropped before they are formatted. Debug in
    // a development build, Info in a release build (NDEBUG).
    static void setMinLevel(Level level);
    static Level minLevel();

    // printf-style; used through the VLOG_* macros, which pass the caller.
    static void write(Level level, const char* function, int line, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    // The same for a finished message (no formatting).
    static void writeMessage(Level level, const char* function, int line, const std::string& message);

    // Masks the values of secrets: key=value and key: value pairs (also quoted,
    // as in JSON or XML attributes, and with the key's letters percent- or
    // \u-escaped) and <key>value</key> elements whose key holds password,
    // passwd, pwd, token, secret, receipt, idcard, vcode, sign, session,
    // sessid, ticket, credential or alipay (account numbers) or ends in "key"
    // (key, skey, X-Api-Key), and the Authorization / Cookie header lines (value up to the end of the
    // line). A plain value runs up to & , ; a quote, a bracket or the end of
    // the line, spaces included. In every URL the user info and the query are
    // masked whatever their names. Each masked value becomes "***".
    static std::string redact(std::string input);
};

} // namespace platform

#define VLOG_DEBUG(fmt, ...) ::platform::Log::write(::platform::LogLevel::Debug, __func__, __LINE__, fmt __VA_OPT__(,) __VA_ARGS__)
#define VLOG_INFO(fmt, ...) ::platform::Log::write(::platform::LogLevel::Info, __func__, __LINE__, fmt __VA_OPT__(,) __VA_ARGS__)
#define VLOG_WARN(fmt, ...) ::platform::Log::write(::platform::LogLevel::Warning, __func__, __LINE__, fmt __VA_OPT__(,) __VA_ARGS__)
#define VLOG_ERROR(fmt, ...) ::platform::Log::write(::platform::LogLevel::Error, __func__, __LINE__, fmt __VA_OPT__(,) __VA_ARGS__)
