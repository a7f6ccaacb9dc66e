/*
 * Converts the kernel's C strings, leaving encodings and HTML to the shared string helpers and
 * handling null itself only in utf8 and plain.
 */
#include "room_service/SinkText.h"

#include "foundation/VMStringCategory.h"
#include "foundation/VMUitily.h"
#include "platform/Utf16.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace sinktext {

std::string server(const char* text)
{
    return VMUitily::defaultUitily().exchangeString(text);
}

std::string display(const char* text)
{
    // Decoding comes first, as the script conversion works on the decoded text.
    return VMStringCategory::currentAppLocatiString(server(text));
}

std::string gb18030(const char* text)
{
    return VMUitily::defaultUitily().exchangeStringEncodingType(text, "GB18030");
}

std::optional<std::string> utf8(const char* text)
{
    // Checked before the copy, since building a std::string from a null pointer is undefined.
    if (text == nullptr)
        return std::nullopt;
    std::string bytes(text);
    if (!platform::utf16::isValidUtf8(bytes))
        return std::nullopt;
    return bytes;
}

std::string html(const char* text)
{
    return VMUitily::defaultUitily().exchangeStringHasURLCodeWithHtml(text);
}

std::string plain(const char* text)
{
    return text == nullptr ? std::string() : std::string(text);
}

bool isStreamURL(const std::string& url)
{
    const auto colon = url.find("://");
    if (colon == std::string::npos)
        return false;
    std::string scheme = url.substr(0, colon);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    return (scheme == "rtmp" || scheme == "rtmps") && url.size() > colon + 3;
}

} // namespace sinktext
