/*
 * Reads the payment result dictionary into a plain value; a missing key gives an empty text, and
 * only a non-object is turned away.
 */
#include "payment/AlipayResult.h"

#include "foundation/VMNSNULLCategory.h"

std::optional<AlipayResult> AlipayResult::initWithDict(const nlohmann::json& dict)
{
    if (!dict.is_object())
        return std::nullopt;
    AlipayResult r;
    auto text = [&](const char* key) {
        auto it = dict.find(key);
        return it == dict.end() ? std::string() : VMNSNULLCategory::stringValue(*it);
    };
    r.resultStatus = text("resultStatus");
    r.result = text("result");
    r.memo = text("memo");
    auto it = dict.find("resultStatus");
    // Missing gives 0, so 0 alone doesn't show that a status came.
    r.statusCode = it == dict.end() ? 0 : VMNSNULLCategory::longLongValue(*it);
    return r;
}
