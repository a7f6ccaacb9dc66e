// Reading the service's reply objects and answering the API calls' blocks: a
// member of an object (null when the reply is no object or lacks it, so the
// null guard's conversions answer 0, "" and false), and the request-layer
// blocks of the calls that answer (code, "msg"). Any thread; the blocks run
// where the request layer delivers (the main thread).
#pragma once

#include "web_api/NSObjectXX.h"

#include <nlohmann/json.hpp>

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
int64_t code(const nlohmann::json& reply);
std::string msg(const nlohmann::json& reply);

// The reply's ("code", "msg"), and (-1, the network text) on a failure.
HTTPSuccessBlock codeReply(XXCodeCallback callback);
HTTPFailureBlock codeFailure(XXCodeCallback callback);
// (false, text) on a failure.
HTTPFailureBlock successFailure(XXSuccessCallback callback, std::string text);

} // namespace ReplyReading
