#include "web_api/ReplyReading.h"

#include "foundation/VMNSNULLCategory.h"

namespace ReplyReading {

const nlohmann::json& member(const nlohmann::json& object, std::string_view key)
{
    static const nlohmann::json none;
    if (!object.is_object())
        return none;
    auto it = object.find(key);
    return it == object.end() ? none : *it;
}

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
    return text ? nlohmann::json::parse(*text, nullptr, false) : nlohmann::json();
}

int64_t code(const nlohmann::json& reply)
{
    return VMNSNULLCategory::longLongValue(member(reply, "code"));
}

std::string msg(const nlohmann::json& reply)
{
    return VMNSNULLCategory::stringValue(member(reply, "msg"));
}

HTTPSuccessBlock codeReply(XXCodeCallback callback)
{
    return [callback = std::move(callback)](const HTTPOperation&, nlohmann::json& reply) {
        if (callback)
            callback(code(reply), msg(reply));
    };
}

HTTPFailureBlock codeFailure(XXCodeCallback callback)
{
    return [callback = std::move(callback)](const HTTPOperation&, const std::optional<NSErrorHTTP>&) {
        if (callback)
            callback(-1, NSObjectXX::kNetworkFailureText);
    };
}

HTTPFailureBlock successFailure(XXSuccessCallback callback, std::string text)
{
    return [callback = std::move(callback), text = std::move(text)](const HTTPOperation&,
                                                                    const std::optional<NSErrorHTTP>&) {
        if (callback)
            callback(false, text);
    };
}

} // namespace ReplyReading
