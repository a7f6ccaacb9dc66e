#include "platform/Json.h"

namespace platform {

namespace {

// Deeper documents are refused: printing and walking a value recurse, and a
// hostile answer nested a hundred thousand levels would overflow the stack.
constexpr int kMaxDepth = 512;

} // namespace

std::optional<Json> parseJson(std::string_view text)
{
    bool tooDeep = false;
    Json::parser_callback_t guard = [&tooDeep](int depth, Json::parse_event_t, Json&) {
        if (depth > kMaxDepth)
            tooDeep = true;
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
