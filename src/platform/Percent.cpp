/*
 * Turns bytes into percent escapes and back, in one pass each way and with no shared state.
 * Escaping cannot fail, while decoding gives up on the whole input at the first bad escape. The
 * text decoder runs the byte decoder, then checks its result as UTF-8.
 */
#include "platform/Percent.h"

#include "platform/Utf16.h"

#include <utility>

namespace platform {

namespace {

bool alwaysKept(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'
        || c == '.' || c == '_';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

std::string percentEscape(std::string_view text, std::string_view keepChars)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (char ch : text) {
        // Unsigned, so c >> 4 stays within 0 to 15 as an index; 0xE9 gives "%E9".
        auto c = static_cast<unsigned char>(ch);
        if (alwaysKept(c) || (c < 0x80 && keepChars.find(ch) != std::string_view::npos)) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

std::optional<std::string> percentUnescapeBytes(std::string_view text, bool plusAsSpace)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            // Both digits must lie inside the text: "%4" is refused, as 0 + 2 >= 2, but "%41"
            // passes.
            if (i + 2 >= text.size())
                return std::nullopt;
            int hi = hexValue(text[i + 1]);
            int lo = hexValue(text[i + 2]);
            if (hi < 0 || lo < 0)
                return std::nullopt;
            out += static_cast<char>(hi * 16 + lo);
            // Steps over the digits, so a '+' decoded from "%2B" is never turned into a blank.
            i += 2;
        } else if (c == '+' && plusAsSpace) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

std::string percentUnescape(std::string_view text, bool plusAsSpace)
{
    auto bytes = percentUnescapeBytes(text, plusAsSpace);
    // Empty input also gives "", so only percentUnescapeBytes tells it from a failure.
    if (!bytes || !utf16::isValidUtf8(*bytes))
        return {};
    return std::move(*bytes);
}

} // namespace platform
