// A package the recharge screen lists for a pay channel: the App Store
// product identifier, the currency amount shown as the row's label, and the
// price in yuan. A plain value; any thread.
#pragma once

#include <string>

class XXProductItem {
public:
    XXProductItem() = default;
    XXProductItem(std::string identifier, std::string name, std::string price);

    std::string identifier;
    std::string name;
    std::string price;

    bool operator==(const XXProductItem&) const = default;
};
