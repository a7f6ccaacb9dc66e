// The app's text helpers: display localisation between simplified and
// traditional script, tag removal of server text, digests, URL escaping,
// key=value replies and sized picture names. The script conversions
// (currentAppLocatiString, currentAppLocatiStringEXT) hold the web client's
// localLock for their whole run and are called from the main thread and the
// room kernel's thread; everything else is a pure function on any thread.
#pragma once

#include <nlohmann/json.hpp>

#include <concepts>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace VMStringCategory {

// The text in the user's script ("localizedString": "zh-Hans" simplified,
// "zh-Hant" traditional, anything else unchanged) by the built-in code tables.
std::string currentAppLocatiString(std::string_view text);
// The same by the web client's extended character lists.
std::string currentAppLocatiStringEXT(std::string_view text);
// Server values read through the null guard: anything but a text gives "".
// (Templates, so that a plain text never converts to a JSON value here.)
std::string currentAppLocatiStringOfValue(const nlohmann::json& value);
std::string currentAppLocatiStringEXTOfValue(const nlohmann::json& value);
template <typename T>
    requires std::same_as<T, nlohmann::json>
std::string currentAppLocatiString(const T& value) { return currentAppLocatiStringOfValue(value); }
template <typename T>
    requires std::same_as<T, nlohmann::json>
std::string currentAppLocatiStringEXT(const T& value) { return currentAppLocatiStringEXTOfValue(value); }

// Character by character through the code tables; a character without
// counterpart, and anything outside U+4E00..U+9FA5, keeps its own form.
std::string big5ToGb(std::string_view text);
std::string gbToBig5(std::string_view text);
// Character by character through the extended lists; unchanged without lists.
std::string big5ToGbEXT(std::string_view text);
std::string gbToBig5EXT(std::string_view text);

// True when the text is exactly one character from U+4E00 to U+9FA5.
bool onlyHanZi(std::string_view text);

// The text without its tags: every "<...>" tag is removed wherever it occurs
// (case-insensitively), the tag starting at the last "<" before its ">"; then
// "&nbsp;" and "&gt;" are removed. An unclosed "<" and what follows it stay.
std::string flattenHTML(std::string_view text);

// The text with every chat-face code of the face list ("VMChatFaceList"
// among the resources) removed, longer codes first.
std::string deleteChatFaceString(std::string_view text);

// Every occurrence of `search` replaced, matching case-insensitively.
std::string replaceAllString(std::string_view text, std::string_view search, std::string_view replacement);

// MD5 of the UTF-8 bytes up to the first NUL, 32 lower-case hex digits.
std::string MD5(std::string_view text);

// Percent-escaped for a query value: only letters, digits, "-", "." and "_"
// stay. "" when the text is not valid UTF-8.
std::string encodeURL(std::string_view text);

// Lines "key=value" (split at the first "="); a line without "=" continues
// the value of the last key. Keys and values are kept exactly as written.
std::map<std::string, std::string> keyValues(std::string_view text);

// "pic/a.jpg" with "_240x180" gives "pic/a_240x180.jpg"; nothing for a name
// without extension.
std::optional<std::string> photoStringBySizeString(std::string_view text, std::string_view sizeSuffix);

} // namespace VMStringCategory
