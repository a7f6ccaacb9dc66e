// Text helpers of the general kit: URL escaping of parameters and the masked
// form of a phone number shown on the withdrawal screens. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace WQString {

// Percent-escaped UTF-8: letters, digits, "-", ".", "_" and "~" stay.
std::string URLEncodedString(std::string_view text);
// "13812345678" gives "138****5678"; a text shorter than 11 characters is
// answered unchanged.
std::string mobilePhoneScrect(std::string_view text);

} // namespace WQString
