// Reading the service's reply objects and answering the API calls' blocks: a
// member of an object (null when the reply is no object or lacks it, so the
// null guard's conversions answer 0, "" and false), and the request-layer
// blocks of the calls that answer (code, "msg"). Any thread; the blocks run
// where the request layer delivers (the main thread).
#pragma once

#include "web_api/NSObjectXX.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ReplyReading {

const nlohmann::json& member(const nlohmann::json& object, std::string_view key);
const nlohmann::json& member(const nlohmann::json& object, std::string_view key, std::string_view inner);
// The entries of a list, none when the value is no list.
const nlohmann::json& entries(const nlohmann::json& list);
// A reply text as JSON: null without a text, discarded when it does not parse.
nlohmann::json parsed(const std::optional<std::string>& text);
// Every number a server sends is read through this: an integer, a real (cut
// toward zero), a flag or a text's leading decimal integer. Nothing when the
// value is absent, of another kind, or outside the 64-bit range: a number
// that does not fit is as good as missing.
std::optional<int64_t> number(const nlohmann::json& value);
// number() with a missing value as 0; integer32 also treats a value outside
// 32 bits as missing.
int64_t integer(const nlohmann::json& value);
int32_t integer32(const nlohmann::json& value);
int64_t code(const nlohmann::json& reply);
// A number of a reply that moves money (its code, a balance): a JSON integer
// in the 64-bit range and nothing else. A flag, a real or a text (however
// number-like) reads as missing, so a garbled answer is never taken for a
// verdict or an amount.
std::optional<int64_t> strictInteger(const nlohmann::json& value);
// The reply's "code" for a call that moves money, read by strictInteger.
std::optional<int64_t> strictCode(const nlohmann::json& reply);
// The verdict of a reply on a road that moves money (a receipt, a withdrawal,
// the exchangeable amount, the balance): strictCode of a reply whose text was
// one JSON object naming each key once, at every level. The reply object
// alone cannot tell: the parser kept the last of a repeated "code".
std::optional<int64_t> moneyCode(const HTTPOperation& operation, const nlohmann::json& reply);
std::string msg(const nlohmann::json& reply);
// Logs "label=" and the value at debug level; the text is built only when
// debug lines are kept, since printing a large reply costs its whole size.
void debugDump(const char* label, const nlohmann::json& value);

// The reply's ("code", "msg"), and (-1, the network text) on a failure.
HTTPSuccessBlock codeReply(XXCodeCallback callback);
HTTPFailureBlock codeFailure(XXCodeCallback callback);
// (false, text) on a failure.
HTTPFailureBlock successFailure(XXSuccessCallback callback, std::string text);

} // namespace ReplyReading
