// One App Store transaction recorded by the current purchase manager with its
// buyer, waiting for the pay service to verify its receipt; archived under its
// transaction id in "path_tansactionList" beside the older manager's items.
// It records no room. Plain values; one thread at a time.
#pragma once

#include "model/VMStoredTransactionItem.h"

class XXInAppPurchaseTransactionItem : public VMStoredTransactionItem {
public:
    std::string className() const override;
};
