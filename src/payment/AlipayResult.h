// The Alipay result as the recharge screen reads it: the result dictionary's
// three texts and the status as a number. A value; any thread.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

class AlipayResult {
public:
    // Nothing when the dictionary is no object.
    static std::optional<AlipayResult> initWithDict(const nlohmann::json& dict);

    std::string resultStatus;
    std::string result;
    std::string memo;
    int64_t statusCode = 0;
};
