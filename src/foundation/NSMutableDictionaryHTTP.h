// Setting a request parameter that must always be present (the web API signs
// every parameter it names). Works on the caller's dictionary; any thread.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

namespace NSMutableDictionaryHTTP {

// Stores the value under the key; no value stores the empty text "".
// A receiver that is neither a dictionary nor null is left alone.
void setObject(nlohmann::json& dictionary, const std::optional<nlohmann::json>& value, std::string_view key);

} // namespace NSMutableDictionaryHTTP
