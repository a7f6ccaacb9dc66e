#include "platform/Json.h"

namespace platform {

namespace {

// One pass over the bytes before anything is built: the depth and the number
// of values, so that a text too deep or too large is refused before it costs
// memory. Strings are skipped whole (their brackets and commas are text).
// Values are counted where one may start (after '[', '{', ',' or ':' and at
// the top), less the keys (each is followed by a ':'). The parser that runs
// afterwards judges the syntax; this pass only has to be right about texts
// that are JSON.
bool withinLimits(std::string_view text, int maxDepth)
{
    int depth = 0;
    size_t starts = 0;
    size_t keys = 0;
    bool valueMayStart = true;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
            continue;
        if (valueMayStart && c != ']' && c != '}') {
            // A key is counted here before its ':' is seen.
            if (++starts > kJsonMaxValues + keys + 1)
                return false;
        }
        valueMayStart = false;
        switch (c) {
        case '"':
            for (++i; i < text.size() && text[i] != '"'; ++i)
                if (text[i] == '\\')
                    ++i;
            break;
        case '[':
        case '{':
            if (++depth > maxDepth)
                return false;
            valueMayStart = true;
            break;
        case ']':
        case '}':
            --depth;
            break;
        case ',':
            valueMayStart = true;
            break;
        case ':':
            ++keys;
            valueMayStart = true;
            break;
        default:
            break;
        }
    }
    return starts <= kJsonMaxValues + keys;
}

} // namespace

// nlohmann's parser without a callback builds the value in one pass; with a
// callback it would scan each finished container's parent again, which is
// quadratic in the number of values.
std::optional<Json> parseJson(std::string_view text, int maxDepth)
{
    if (!withinLimits(text, maxDepth))
        return std::nullopt;
    Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

std::string printJson(const Json& value, bool pretty)
{
    return value.dump(pretty ? 2 : -1, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
}

} // namespace platform
