// A product of the older purchase screens as the wireless recharge request
// reads it: how it is paid, the points it buys and its price. A plain value;
// any thread.
#pragma once

#include <cstdint>

class VMInAppPurchaseProductItem {
public:
    // 1 and 2 the store, 3 Alipay app, 4 bank app, 5 card; others unknown.
    int32_t currentPayType = 0;
    int64_t proKPoint = 0;
    int64_t proMoney = 0;
};
