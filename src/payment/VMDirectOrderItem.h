// One withdrawal order as the history lists it: the reply's texts unchanged.
// A value; any thread.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

class VMDirectOrderItem {
public:
    // Missing keys read as empty text, numbers as their decimal text.
    static VMDirectOrderItem initWithDic(const nlohmann::json& dic);

    std::string applyTime; // "time"
    std::string orderID;   // "order_id"
    std::string money;     // "money"
    std::string state;     // "status": 0 under review, 1 approved, 2 refused
};
