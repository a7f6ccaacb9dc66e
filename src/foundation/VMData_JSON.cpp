#include "foundation/VMData_JSON.h"

#include "platform/Log.h"

namespace VMData_JSON {

std::optional<nlohmann::json> JSONMutableDataValue(std::span<const uint8_t> data)
{
    if (data.empty())
        return std::nullopt;
    try {
        return nlohmann::json::parse(data.begin(), data.end());
    } catch (const nlohmann::json::exception& error) {
        VLOG_ERROR("%s", error.what());
        return std::nullopt;
    }
}

std::optional<nlohmann::json> JSONMutableStringValue(std::string_view text)
{
    return JSONMutableDataValue(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

} // namespace VMData_JSON
