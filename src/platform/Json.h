// JSON values of the app: nlohmann::json is the dictionary and array type.
// Parsing never throws and keeps null members (callers read them through
// their null-tolerant accessors); printing never throws either. Any thread.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

using Json = nlohmann::json;

// The deepest nesting a text may have: printing and walking a value recurse
// once per level.
constexpr int kJsonMaxDepth = 512;
// The most values (containers and scalars) a text may hold. The largest reply
// of the servers holds a few thousand; each value costs from 16 to about 150
// bytes once built (and time to build), so a text of a few megabytes of "[],"
// or "0," would take gigabytes.
constexpr size_t kJsonMaxValues = 100000;

// The value of a JSON text, read to its last byte; nothing when the text is
// not JSON (bad syntax, anything but white space after the value, a NUL byte
// anywhere, malformed UTF-8 in a string, empty input), is nested
// more than maxDepth levels deep or holds more than kJsonMaxValues values
// (nothing of such a text is built). Time and memory are linear in the text.
std::optional<Json> parseJson(std::string_view text, int maxDepth = kJsonMaxDepth);

// True when the text is JSON within the limits of parseJson and every object
// in it names each of its keys once. The parser keeps the last value of a
// repeated key, so a text that says two things for one key reads as the
// second: where a decision hangs on the value, such a text is no answer.
bool keysAreUnique(std::string_view text, int maxDepth = kJsonMaxDepth);

// Compact or indented text; malformed UTF-8 inside strings is printed as U+FFFD.
std::string printJson(const Json& value, bool pretty = false);

} // namespace platform
