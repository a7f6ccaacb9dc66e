// One App Store transaction recorded by the current purchase manager with its
// buyer, waiting for the pay service to verify its receipt; archived under its
// transaction id in "path_tansactionList" beside the older manager's items.
// The room it was bought in goes with its receipt, whenever that is sent; it
// is archived ("hallID") only when there is one, so an item bought outside a
// room reads as before. Plain values; one thread at a time.
#pragma once

#include "model/VMStoredTransactionItem.h"

class XXInAppPurchaseTransactionItem : public VMStoredTransactionItem {
public:
    std::string className() const override;

    int64_t hallID() const override { return m_hallID; }
    void setHallID(int64_t id) override { m_hallID = id; }

    void encodeWithCoder(platform::KeyedArchiver& coder) const override;
    void initWithCoder(platform::KeyedUnarchiver& coder) override;

private:
    int64_t m_hallID = 0;
};
