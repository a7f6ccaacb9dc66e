/*
 * Expands a printf-style text, with %@ accepted beside %s, from a list of typed arguments instead
 * of C varargs. One left-to-right scan copies plain characters, takes each conversion apart and
 * fetches the next argument when it needs one. An argument's stored kind need not match its
 * conversion: asSigned, asDouble and asText convert it first. Integers and floating-point values
 * then go to printfOne with a rebuilt conversion whose length fits the C++ type passed.
 */
#include "model/TextFormat.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <type_traits>
#include <vector>

namespace model {

namespace {

// Text gives its leading decimal number, so "12ab" becomes 12 and "abc" becomes 0; a double loses
// its fraction, 2.9 becoming 2.
int64_t asSigned(const FormatArg::Value& v)
{
    if (auto p = std::get_if<int64_t>(&v))
        return *p;
    if (auto p = std::get_if<uint64_t>(&v))
        return static_cast<int64_t>(*p);
    if (auto p = std::get_if<double>(&v))
        return static_cast<int64_t>(*p);
    return std::strtoll(std::get<std::string>(v).c_str(), nullptr, 10);
}

double asDouble(const FormatArg::Value& v)
{
    if (auto p = std::get_if<double>(&v))
        return *p;
    if (auto p = std::get_if<int64_t>(&v))
        return static_cast<double>(*p);
    if (auto p = std::get_if<uint64_t>(&v))
        return static_cast<double>(*p);
    return std::strtod(std::get<std::string>(v).c_str(), nullptr);
}

std::string asText(const FormatArg::Value& v)
{
    if (auto p = std::get_if<std::string>(&v))
        return *p;
    if (auto p = std::get_if<int64_t>(&v))
        return std::to_string(*p);
    if (auto p = std::get_if<uint64_t>(&v))
        return std::to_string(*p);
    char buf[64];
    // Six significant digits: 0.1234567 becomes "0.123457".
    std::snprintf(buf, sizeof buf, "%g", std::get<double>(v));
    return buf;
}

// The value travels through varargs, so its type must agree with the length modifier in
// conversion: long long with "ll", double with none.
std::string printfOne(const std::string& conversion, auto value)
{
    // A bare integer (every chat line's control string has two) needs no
    // printf: to_string prints it the same, without parsing a format twice.
    if constexpr (std::is_same_v<decltype(value), long long>) {
        if (conversion == "%lld")
            return std::to_string(value);
    } else if constexpr (std::is_same_v<decltype(value), unsigned long long>) {
        if (conversion == "%llu")
            return std::to_string(value);
    }
    // The first call only measures; the buffer then gets one byte more for the terminating zero.
    // Zero is a valid length, as "%.0lld" of 0 prints nothing.
    int n = std::snprintf(nullptr, 0, conversion.c_str(), value);
    if (n <= 0)
        return {};
    std::vector<char> buf(size_t(n) + 1);
    std::snprintf(buf.data(), buf.size(), conversion.c_str(), value);
    return std::string(buf.data(), size_t(n));
}

bool isFlag(char c) { return c == '-' || c == '+' || c == ' ' || c == '0' || c == '#'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

std::string format(std::string_view fmt, std::initializer_list<FormatArg> args)
{
    std::string out;
    out.reserve(fmt.size() + 16);
    auto next = args.begin();
    size_t i = 0;
    while (i < fmt.size()) {
        char c = fmt[i];
        if (c != '%') {
            out += c;
            ++i;
            continue;
        }
        // start stays on the percent sign so that an incomplete or unknown conversion can be
        // copied out as written.
        size_t start = i++;
        if (i < fmt.size() && fmt[i] == '%') {
            out += '%';
            ++i;
            continue;
        }
        std::string flags, width, precision;
        bool hasPrecision = false;
        while (i < fmt.size() && isFlag(fmt[i]))
            flags += fmt[i++];
        // Widths and precisions are kept small: they come from a text table.
        while (i < fmt.size() && isDigit(fmt[i]) && width.size() < 3)
            width += fmt[i++];
        if (i < fmt.size() && fmt[i] == '.') {
            hasPrecision = true;
            ++i;
            while (i < fmt.size() && isDigit(fmt[i]) && precision.size() < 2)
                precision += fmt[i++];
        }
        // Later only longs being zero or not matters, so l, ll, q, z, j and t all keep 64 bits,
        // while the count of h tells 16 bits from 8.
        int longs = 0, shorts = 0;
        while (i < fmt.size()) {
            char m = fmt[i];
            if (m == 'l' || m == 'q' || m == 'z' || m == 'j' || m == 't') {
                longs += (m == 'l') ? 1 : 2;
                ++i;
            } else if (m == 'h') {
                ++shorts;
                ++i;
            } else {
                break;
            }
        }
        // The text ended inside a conversion: the percent sign of "50%" comes out unchanged and no
        // argument is taken.
        if (i >= fmt.size()) {
            out.append(fmt.substr(start));
            break;
        }
        char conv = fmt[i++];
        std::string conversion = "%" + flags + width + (hasPrecision ? "." + precision : std::string());
        const FormatArg::Value* arg = nullptr;
        auto take = [&]() -> const FormatArg::Value* {
            // Once the arguments run out, a conversion that needs one writes nothing and the scan
            // goes on.
            if (next == args.end())
                return nullptr;
            return &(next++)->value();
        };
        switch (conv) {
        case '@':
        case 's':
            if ((arg = take()))
                out += asText(*arg);
            break;
        case 'd':
        case 'i':
            if ((arg = take())) {
                int64_t v = asSigned(*arg);
                // Cut to the size C would read: 4294967297 under %d prints 1, and 300 under %hhd
                // prints 44.
                if (longs == 0)
                    v = shorts == 1 ? int16_t(v) : shorts >= 2 ? int8_t(v) : int32_t(v);
                out += printfOne(conversion + "lld", static_cast<long long>(v));
            }
            break;
        case 'u':
        case 'x':
        case 'X':
        case 'o':
            if ((arg = take())) {
                uint64_t v = static_cast<uint64_t>(asSigned(*arg));
                if (auto p = std::get_if<uint64_t>(arg))
                    v = *p;
                // The same cut without a sign: -1 under %u prints 4294967295.
                if (longs == 0)
                    v = shorts == 1 ? uint16_t(v) : shorts >= 2 ? uint8_t(v) : uint32_t(v);
                out += printfOne(conversion + "ll" + conv, static_cast<unsigned long long>(v));
            }
            break;
        case 'c':
            if ((arg = take()))
                out += char(asSigned(*arg));
            break;
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
            if ((arg = take()))
                out += printfOne(conversion + conv, asDouble(*arg));
            break;
        default:
            // No argument is taken here, so the next conversion gets it. A width of four digits
            // also ends up here: in "%1234d" the 4 is read as the conversion, and the d follows as
            // plain text.
            out.append(fmt.substr(start, i - start));
            break;
        }
    }
    return out;
}

} // namespace model
