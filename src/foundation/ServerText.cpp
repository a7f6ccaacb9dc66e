/*
 * Converts between server bytes and UTF-8 text, with one user default choosing the path for
 * exchangeString and exchangeC. Incoming bytes are either checked as UTF-8 and passed through, or
 * decoded as GB18030 and stripped of tags; outgoing text is passed on or encoded, with no tag
 * handling. The URL-escaped readers ignore the switch and decode in a named charset.
 */
#include "foundation/ServerText.h"

#include "foundation/VMNSNULLCategory.h"
#include "foundation/VMStringCategory.h"
#include "platform/Percent.h"
#include "platform/TextEncoding.h"
#include "platform/UserDefaults.h"
#include "platform/Utf16.h"

#include <cstdio>

bool ServerText::isUseUTF8String()
{
    return VMNSNULLCategory::boolValue(platform::UserDefaults::standard().objectForKey("ISUTF8"));
}

std::string_view ServerText::encGB() { return "GB18030"; }

std::string ServerText::exchangeString(const char* bytes)
{
    if (!bytes)
        return {};
    if (isUseUTF8String()) {
        const std::string_view text(bytes);
        // Invalid UTF-8 is dropped whole, not repaired, so the caller gets either the exact bytes
        // or an empty string.
        return platform::utf16::isValidUtf8(text) ? std::string(text) : std::string();
    }
    return VMStringCategory::flattenHTML(exchangeStringEncodingType(bytes, encGB()));
}

std::string ServerText::exchangeStringEncodingType(const char* bytes, std::string_view charset)
{
    if (!bytes)
        return {};
    return platform::encoding::toUtf8(bytes, charset);
}

std::string ServerText::exchangeStringHasURLCodeWithHtml(const char* bytes)
{
    return exchangeStringHasURLCode(bytes, encGB());
}

std::string ServerText::exchangeStringHasURLCode(const char* bytes, std::string_view charset)
{
    if (!bytes)
        return {};
    // Escapes are undone before decoding because one multi-byte character can be spread over
    // several %XX groups.
    const auto unescaped = platform::percentUnescapeBytes(bytes, true);
    if (!unescaped)
        return {};
    return platform::encoding::toUtf8(*unescaped, charset);
}

std::string ServerText::exchangeC(std::string_view text)
{
    if (isUseUTF8String())
        return std::string(text);
    return platform::encoding::fromUtf8(text, encGB());
}

std::string ServerText::exchangeCWithInt(int32_t value)
{
    // Large enough for "-2147483648" and its NUL.
    char buffer[12];
    std::snprintf(buffer, sizeof(buffer), "%d", value);
    return buffer;
}

bool ServerText::exchageboolToBOOL(uint8_t value) { return value != 0; }
