// Reading the API replies and building their requests, shared by the call
// files of NSObjectXX: a key of a reply dictionary (null when the reply is no
// dictionary or lacks it), read through the JSON-null guard, and the values
// every call form takes from the application's Info. Pure; any thread.
#pragma once

#include "foundation/VMNSNULLCategory.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace XXReplyFields {

// The value under key, or a null when reply is no dictionary or has no key.
const nlohmann::json& field(const nlohmann::json& reply, const char* key);
// Numbers outside their range read as missing (0).
int32_t intOf(const nlohmann::json& reply, const char* key);
int64_t int64Of(const nlohmann::json& reply, const char* key);
inline std::string textOf(const nlohmann::json& reply, const char* key)
{
    return VMNSNULLCategory::stringValue(field(reply, key));
}
// The dictionary under key, or null.
const nlohmann::json* dictionaryOf(const nlohmann::json& reply, const char* key);
// The integer under key when the reply has it as a number or a numeric text;
// nothing when it is absent (a reply without its code is no success).
std::optional<int64_t> codeOf(const nlohmann::json& reply, const char* key);

// The application's short version ("CFBundleShortVersionString") and channel ("QID").
std::string appVersion();
std::string channel();

} // namespace XXReplyFields
