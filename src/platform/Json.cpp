#include "platform/Json.h"

namespace platform {

// Deeper documents are refused: printing and walking a value recurse, and a
// hostile answer nested a hundred thousand levels would overflow the stack.
// The depth a container's start reports is the number of containers around it.
std::optional<Json> parseJson(std::string_view text, int maxDepth)
{
    bool tooDeep = false;
    Json::parser_callback_t guard = [&tooDeep, maxDepth](int depth, Json::parse_event_t event, Json&) {
        const bool opens = event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
        if (opens && depth >= maxDepth) {
            tooDeep = true;
            return false;  // not kept: nothing below it is built
        }
        return true;
    };
    Json value = Json::parse(text, guard, /*allow_exceptions=*/false);
    if (tooDeep || value.is_discarded())
        return std::nullopt;
    return value;
}

std::string printJson(const Json& value, bool pretty)
{
    return value.dump(pretty ? 2 : -1, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
}

} // namespace platform
