/*
 * Escapes URL parameters and masks phone numbers, counting in UTF-16 units.
 */
#include "foundation/WQString.h"

#include "platform/Log.h"
#include "platform/Percent.h"
#include "platform/Utf16.h"

namespace WQString {

std::string URLEncodedString(std::string_view text)
{
    return platform::percentEscape(text, platform::kPercentKeepTilde);
}

std::string mobilePhoneScrect(std::string_view text)
{
    if (platform::utf16::length(text) < 11)
        return std::string(text);
    // Keeps units 0 to 2 and 7 to 10; whatever follows the eleventh is left out.
    std::string masked = platform::utf16::substring(text, 0, 3) + "****" + platform::utf16::substring(text, 7, 4);
    VLOG_DEBUG("%s", masked.c_str());
    return masked;
}

} // namespace WQString
