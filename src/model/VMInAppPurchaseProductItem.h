// One recharge tier of the older purchase manager's tables: App Store
// identifier, display name, price and points as texts with their units
// ("10元", "20000K点"), description, the client's product id and the pay
// channel it is offered through. The wireless recharge request reads the
// leading digits of the price and points. A plain value; any thread.
#pragma once

#include <cstdint>
#include <string>

class VMInAppPurchaseProductItem {
public:
    VMInAppPurchaseProductItem() = default;
    VMInAppPurchaseProductItem(std::string proIdentifier, std::string proName, std::string proMoney,
                               std::string proKPoint, std::string proDescribtion, std::string proUrl,
                               int32_t clientProID);

    std::string proIdentifier;
    std::string proName;
    std::string proMoney;
    std::string proKPoint;
    std::string proDescribtion;
    std::string proUrl;  // no tier has one
    int32_t clientProID = 0;
    // 1 and 2 the store, 3 Alipay app, 4 bank app, 5 card; 0 as made.
    int32_t currentPayType = 0;

    // The whole number a text starts with ("20000K点" gives 20000); 0 when
    // it starts with no digit or the number does not fit.
    static int64_t leadingNumber(const std::string& text);
};
