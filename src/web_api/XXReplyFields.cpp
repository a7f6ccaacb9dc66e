#include "web_api/XXReplyFields.h"

#include "web_api/ReplyReading.h"

#include "foundation/WQSystem.h"
#include "platform/Bundle.h"

namespace XXReplyFields {

const nlohmann::json& field(const nlohmann::json& reply, const char* key)
{
    return ReplyReading::member(reply, key);
}

const nlohmann::json* dictionaryOf(const nlohmann::json& reply, const char* key)
{
    const auto& value = field(reply, key);
    return value.is_object() ? &value : nullptr;
}

std::optional<int64_t> codeOf(const nlohmann::json& reply, const char* key)
{
    const auto& value = field(reply, key);
    if (value.is_number() || value.is_boolean())
        return VMNSNULLCategory::longLongValue(value);
    if (value.is_string()) {
        const std::string text = value.get<std::string>();
        const size_t digits = text.find_first_not_of("+-0123456789");
        if (!text.empty() && digits != 0 && text.find_first_of("0123456789") != std::string::npos)
            return VMNSNULLCategory::longLongValue(value);
    }
    return std::nullopt;
}

std::string appVersion()
{
    return WQSystem::appVersion().value_or("");
}

std::string channel()
{
    const auto& info = platform::Bundle::main().infoDictionary();
    return VMNSNULLCategory::stringValue(field(info, "QID"));
}

} // namespace XXReplyFields
