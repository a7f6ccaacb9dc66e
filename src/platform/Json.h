// JSON values of the app: nlohmann::json is the dictionary and array type.
// Parsing never throws and keeps null members (callers read them through
// their null-tolerant accessors); printing never throws either. Any thread.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace platform {

using Json = nlohmann::json;

// The value of a JSON text; nothing when the text is not JSON (bad syntax,
// trailing garbage, malformed UTF-8 in a string, empty input) or is nested
// more than maxDepth levels deep (the deeper part is never built).
std::optional<Json> parseJson(std::string_view text, int maxDepth = 512);

// Compact or indented text; malformed UTF-8 inside strings is printed as U+FFFD.
std::string printJson(const Json& value, bool pretty = false);

} // namespace platform
