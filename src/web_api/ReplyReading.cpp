/*
 * Turns loosely typed reply JSON into numbers, texts and callback arguments without throwing on a
 * missing or mistyped member. Lookups return references, falling back to shared empty values, so
 * they can be chained without checks. The lenient readers all end in number(), which also does the
 * range check for the strict ones; those first refuse anything but a JSON integer. The block
 * makers at the end wrap an API callback so that the request layer can run it on success or
 * failure.
 */
#include "web_api/ReplyReading.h"

#include "foundation/VMNSNULLCategory.h"
#include "platform/Json.h"
#include "platform/Log.h"

#include <cctype>
#include <charconv>
#include <limits>

namespace ReplyReading {

// The result refers into object or to the static null, so object must outlive it; do not pass a
// temporary and keep the reference.
const nlohmann::json& member(const nlohmann::json& object, std::string_view key)
{
    static const nlohmann::json none;
    if (!object.is_object())
        return none;
    auto it = object.find(key);
    return it == object.end() ? none : *it;
}

// A missing outer member comes back as null, which is no object, so the inner lookup then gives
// null as well.
const nlohmann::json& member(const nlohmann::json& object, std::string_view key, std::string_view inner)
{
    return member(member(object, key), inner);
}

const nlohmann::json& entries(const nlohmann::json& list)
{
    static const nlohmann::json none = nlohmann::json::array();
    return list.is_array() ? list : none;
}

nlohmann::json parsed(const std::optional<std::string>& text)
{
    return text ? NSObjectHTTP::parseReply(*text) : nlohmann::json();
}

std::optional<int64_t> number(const nlohmann::json& value)
{
    constexpr double kTwoTo63 = 9223372036854775808.0;
    switch (value.type()) {
    case nlohmann::json::value_t::number_integer:
        return value.get<int64_t>();
    // The JSON library keeps non-negative parsed integers as unsigned, so ordinary positive
    // numbers come this way. 9223372036854775807 passes, and one more is refused rather than
    // wrapping to a negative.
    case nlohmann::json::value_t::number_unsigned: {
        const uint64_t unsignedValue = value.get<uint64_t>();
        if (unsignedValue > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            return std::nullopt;
        return static_cast<int64_t>(unsignedValue);
    }
    // The range is tested before the cast because converting a real that does not fit is undefined
    // in C++. The cast drops the fraction: 3.9 gives 3 and -3.9 gives -3.
    case nlohmann::json::value_t::number_float: {
        const double real = value.get<double>();
        // NaN fails both tests; the bounds are exact powers of two.
        if (!(real >= -kTwoTo63 && real < kTwoTo63))
            return std::nullopt;
        return static_cast<int64_t>(real);
    }
    case nlohmann::json::value_t::boolean:
        return value.get<bool>() ? 1 : 0;
    // from_chars accepts neither leading blanks nor a plus sign, so both are skipped first. Where
    // it stopped is not checked: " +42abc" gives 42 and "12.9" gives 12. Text without leading
    // digits, or with too many for 64 bits, gives nothing.
    case nlohmann::json::value_t::string: {
        std::string_view text = value.get_ref<const std::string&>();
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
            text.remove_prefix(1);
        if (!text.empty() && text.front() == '+')
            text.remove_prefix(1);
        int64_t parsed = 0;
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
        if (error != std::errc())
            return std::nullopt;
        return parsed;
    }
    default:
        return std::nullopt;
    }
}

int64_t integer(const nlohmann::json& value)
{
    return number(value).value_or(0);
}

// A plain cast would keep the low 32 bits and turn 4294967297 into 1; the range test gives 0
// instead.
int32_t integer32(const nlohmann::json& value)
{
    const int64_t wide = integer(value);
    if (wide < std::numeric_limits<int32_t>::min() || wide > std::numeric_limits<int32_t>::max())
        return 0;
    return static_cast<int32_t>(wide);
}

int64_t code(const nlohmann::json& reply)
{
    return integer(member(reply, "code"));
}

std::optional<int64_t> strictInteger(const nlohmann::json& value)
{
    // True for signed and unsigned integers alike, but not for 1.0, true or "1", which number()
    // would accept.
    if (!value.is_number_integer())
        return std::nullopt;
    return number(value);
}

std::optional<int64_t> strictCode(const nlohmann::json& reply)
{
    return strictInteger(member(reply, "code"));
}

std::optional<int64_t> moneyCode(const HTTPOperation& operation, const nlohmann::json& reply)
{
    // The order matters: operation is tested before it is dereferenced, and the raw text is
    // scanned only once the reply is known to be an object.
    if (!operation || !reply.is_object()
        || !platform::keysAreUnique(operation->response.text(), NSObjectHTTP::kMaxReplyDepth))
        return std::nullopt;
    return strictCode(reply);
}

std::string msg(const nlohmann::json& reply)
{
    return VMNSNULLCategory::stringValue(member(reply, "msg"));
}

void debugDump(const char* label, const nlohmann::json& value)
{
    if (platform::Log::minLevel() > platform::LogLevel::Debug)
        return;
    VLOG_DEBUG("%s=%s", label, platform::printJson(value).c_str());
}

// The block owns the callback, since it runs after this function has returned. An empty callback
// is allowed and simply skipped. A reply whose code is missing or unreadable is delivered with
// code 0.
HTTPSuccessBlock codeReply(XXCodeCallback callback)
{
    return NSObjectHTTP::block([callback = std::move(callback)](const HTTPOperation&, nlohmann::json& reply) {
        if (callback)
            callback(code(reply), msg(reply));
    });
}

HTTPFailureBlock codeFailure(XXCodeCallback callback)
{
    return NSObjectHTTP::block([callback = std::move(callback)](const HTTPOperation&,
                                                                 const std::optional<NSErrorHTTP>&) {
        if (callback)
            callback(-1, NSObjectXX::kNetworkFailureText);
    });
}

// The text is taken by value and moved into the block, so the caller's string need not live until
// the failure arrives.
HTTPFailureBlock successFailure(XXSuccessCallback callback, std::string text)
{
    return NSObjectHTTP::block([callback = std::move(callback), text = std::move(text)](const HTTPOperation&,
                                                                    const std::optional<NSErrorHTTP>&) {
        if (callback)
            callback(false, text);
    });
}

} // namespace ReplyReading
