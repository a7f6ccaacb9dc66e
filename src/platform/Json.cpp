#include "platform/Json.h"

#include "platform/Log.h"
#include "platform/RefusalLog.h"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

namespace platform {

namespace {

// Strings up to this many bytes live inside their node (libstdc++'s short
// string); a longer one costs its length besides.
constexpr size_t kShortString = 15;

enum class Limits { Within, TooDeep, TooCostly };

// One pass over the bytes before anything is built: the depth and the cost
// of what the parser would build, so that a text too deep or too costly is
// refused before it takes memory. Strings are skipped whole (their brackets
// and commas are text). Values are counted where one may start (after '[',
// '{', ',' or ':' and at the top); a string followed by a ':' is a key, and
// costs a member instead of a value. The parser that runs afterwards judges the
// syntax; this pass only has to be right about texts that are JSON.
Limits withinLimits(std::string_view text, int maxDepth)
{
    const size_t allowed = jsonCostAllowed(text.size());
    int depth = 0;
    size_t cost = 0;
    bool valueMayStart = true;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
            continue;
        if (valueMayStart && c != ']' && c != '}') {
            // A key is counted here as a value; its ':' makes it a member.
            cost += kJsonValueCost;
        }
        valueMayStart = false;
        switch (c) {
        case '"': {
            const size_t start = i;
            for (++i; i < text.size() && text[i] != '"'; ++i)
                if (text[i] == '\\')
                    ++i;
            // Escapes make the built string shorter, never longer.
            if (const size_t length = i - start - 1; length > kShortString)
                cost += length;
            break;
        }
        case '[':
        case '{':
            if (++depth > maxDepth)
                return Limits::TooDeep;
            cost += kJsonContainerCost;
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
            // The key was counted as a value where it started.
            cost += kJsonMemberCost - kJsonValueCost;
            valueMayStart = true;
            break;
        default:
            break;
        }
        if (cost > allowed)
            return Limits::TooCostly;
    }
    return Limits::Within;
}

// Whether the text passes the pre-count; a text refused for its depth or
// its cost is logged (once for each distinct text), as the bounds are meant
// to pass every reply the services send.
bool passes(std::string_view text, int maxDepth)
{
    static RefusalLog refusals;
    switch (withinLimits(text, maxDepth)) {
    case Limits::Within:
        return true;
    case Limits::TooDeep:
        if (refusals.firstRefusalOf(text))
            VLOG_WARN("a JSON text of %zu bytes is refused: it nests past %d levels", text.size(), maxDepth);
        return false;
    case Limits::TooCostly:
        if (refusals.firstRefusalOf(text))
            VLOG_WARN("a JSON text of %zu bytes is refused: it would build more than %zu bytes", text.size(),
                      jsonCostAllowed(text.size()));
        return false;
    }
    return false;
}

// nlohmann's lexer takes a NUL byte for the end of the input, so a value
// followed by a NUL and anything at all would read as that value alone. No
// JSON text holds a NUL byte (inside a string it has to be escaped), so a text
// with one is no JSON.
bool holdsNul(std::string_view text)
{
    return text.find('\0') != std::string_view::npos;
}

// Walks the text without building it; fails at the first key an open object
// has already named.
class RepeatedKeyFinder : public nlohmann::json_sax<Json> {
public:
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override
    {
        m_objects.emplace_back();
        return true;
    }
    // A key always belongs to the innermost open object: arrays hold no keys.
    bool key(string_t& name) override { return !m_objects.empty() && m_objects.back().insert(name).second; }
    bool end_object() override
    {
        if (!m_objects.empty())
            m_objects.pop_back();
        return true;
    }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    std::vector<std::unordered_set<std::string>> m_objects;
};

} // namespace

bool keysAreUnique(std::string_view text, int maxDepth)
{
    if (holdsNul(text) || !passes(text, maxDepth))
        return false;
    RepeatedKeyFinder finder;
    return Json::sax_parse(text, &finder, nlohmann::json::input_format_t::json, /*strict=*/true,
                           /*ignore_comments=*/false);
}

// nlohmann's parser without a callback builds the value in one pass; with a
// callback it would scan each finished container's parent again, which is
// quadratic in the number of values.
std::optional<Json> parseJson(std::string_view text, int maxDepth)
{
    if (holdsNul(text) || !passes(text, maxDepth))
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
