// A product the App Store stand-in sells: its identifier, title, price and the
// locale its price is given in ("zh_CN", "en_US@currency=USD"). A plain value;
// any thread. Formatting the price for display is the caller's matter.
#pragma once

#include <string>

namespace platform {

struct SKProduct {
    std::string productIdentifier{};
    std::string localizedTitle{};
    double price = 0;
    std::string priceLocale{};
};

} // namespace platform
