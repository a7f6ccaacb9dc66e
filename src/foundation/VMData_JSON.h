// JSON texts and data of the services to mutable containers (nlohmann::json,
// nulls kept for the null guard). A parse error is logged and answers nothing.
// Pure functions; any thread.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace VMData_JSON {

// Nothing for empty data, data that is not JSON or JSON nested past the
// bounded reader's depth.
std::optional<nlohmann::json> JSONMutableDataValue(std::span<const uint8_t> data);
// The text's UTF-8 bytes through JSONMutableDataValue.
std::optional<nlohmann::json> JSONMutableStringValue(std::string_view text);

} // namespace VMData_JSON
