/*
 * Turns service text into JSON values: the string form passes its bytes on uncopied to the data
 * form, which answers nothing for empty input without logging and logs just the byte count when
 * parsing fails.
 */
#include "foundation/VMData_JSON.h"

#include "platform/Json.h"
#include "platform/Log.h"

namespace VMData_JSON {

std::optional<nlohmann::json> JSONMutableDataValue(std::span<const uint8_t> data)
{
    if (data.empty())
        return std::nullopt;
    auto value = platform::parseJson(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    if (!value)
        VLOG_ERROR("not JSON, or nested too deep (%zu bytes)", data.size());
    return value;
}

std::optional<nlohmann::json> JSONMutableStringValue(std::string_view text)
{
    return JSONMutableDataValue(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

} // namespace VMData_JSON
