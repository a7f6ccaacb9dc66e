// printf-like formatting of the display texts, with "%@" for a text argument.
// Formats may come from the localized-string table, so the arguments are typed
// values, never read from a va_list: a format that asks for more or other
// arguments than given prints nothing for them instead of reading memory.
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace model {

class FormatArg {
public:
    using Value = std::variant<std::string, int64_t, uint64_t, double>;

    FormatArg(std::string_view text) : m_value(std::string(text)) {}
    FormatArg(const std::string& text) : m_value(text) {}
    FormatArg(const char* text) : m_value(std::string(text ? text : "")) {}
    FormatArg(int value) : m_value(int64_t(value)) {}
    FormatArg(long value) : m_value(int64_t(value)) {}
    FormatArg(long long value) : m_value(int64_t(value)) {}
    FormatArg(unsigned value) : m_value(uint64_t(value)) {}
    FormatArg(unsigned long value) : m_value(uint64_t(value)) {}
    FormatArg(unsigned long long value) : m_value(uint64_t(value)) {}
    FormatArg(double value) : m_value(value) {}
    FormatArg(float value) : m_value(double(value)) {}

    const Value& value() const { return m_value; }

private:
    Value m_value;
};

// Conversions understood: %@ %s (text), %d %i %u %x %X %c (integers, with the
// length modifiers h hh l ll q z), %f (with width and precision, "%.f" and
// "%0.f" round to whole numbers) and %%. Flags and widths apply as in printf.
// An unknown conversion is copied as it stands.
std::string format(std::string_view fmt, std::initializer_list<FormatArg> args);

} // namespace model
