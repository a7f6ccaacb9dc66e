/*
 * Sends each lookup through field, so a missing key and a reply that is no dictionary look the
 * same to the readers.
 */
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
    // The pointer leads into the reply, so it must not outlive or survive a change of it.
    return value.is_object() ? &value : nullptr;
}

int32_t intOf(const nlohmann::json& reply, const char* key)
{
    return ReplyReading::integer32(field(reply, key));
}

int64_t int64Of(const nlohmann::json& reply, const char* key)
{
    return ReplyReading::integer(field(reply, key));
}

std::optional<int64_t> codeOf(const nlohmann::json& reply, const char* key)
{
    // Keeps a code of 0 apart from a missing one, which int64Of cannot.
    return ReplyReading::number(field(reply, key));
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
