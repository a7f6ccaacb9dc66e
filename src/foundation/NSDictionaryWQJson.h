// Always-text lookup in reply dictionaries (withdrawal and balance replies).
// Pure; any thread.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace WQJson {

// "" for an empty key, a missing key or a receiver that is not a dictionary; a
// text as it stands; anything else as its 32-bit integer value in decimal (a
// null or a container reads as 0 through the null guard, so gives "0").
std::string vmvalueForKey(const nlohmann::json& dictionary, std::string_view key);

} // namespace WQJson
