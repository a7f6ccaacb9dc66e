// Percent escaping of text for URLs and form values, and its reverse. Pure
// functions; any thread.
//
// Escaping works on the UTF-8 bytes: letters, digits, "-", "." and "_" always
// stay, the characters in `keepChars` stay too, and every other byte becomes
// "%" and two upper-case hex digits. The kept sets the callers need:
//   kPercentKeepNone      query values: reserved characters and "~" escaped too
//   kPercentKeepTilde     "!*'();:@&=+$,/?%#[]" escaped, "~" kept
//   kPercentKeepUrlLegal  the legacy whole-URL form: only characters that may
//                         never stand in a URL are escaped ("%" included)
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

inline constexpr std::string_view kPercentKeepNone = "";
inline constexpr std::string_view kPercentKeepTilde = "~";
inline constexpr std::string_view kPercentKeepUrlLegal = "!#$&'()*+,/:;=?@~";

std::string percentEscape(std::string_view text, std::string_view keepChars = kPercentKeepNone);

// The bytes with every %XX replaced by byte XX ("+" read as a blank when
// `plusAsSpace`); nothing when an escape is malformed ("%" not followed by two
// hex digits). The bytes may be in any encoding.
std::optional<std::string> percentUnescapeBytes(std::string_view text, bool plusAsSpace = false);

// The escapes decoded and read as UTF-8; "" when an escape is malformed or the
// bytes are not UTF-8.
std::string percentUnescape(std::string_view text, bool plusAsSpace = false);

} // namespace platform
