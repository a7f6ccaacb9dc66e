// Setting a request parameter only when there is a value (the web API signs
// what it holds). Works on the caller's dictionary; any thread.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

namespace NSMutableDictionaryTools {

// Stores the value under the key; no value leaves the dictionary as it was.
// A receiver that is neither a dictionary nor null is left alone.
void setValue(nlohmann::json& dictionary, const std::optional<nlohmann::json>& value, std::string_view key);

} // namespace NSMutableDictionaryTools
