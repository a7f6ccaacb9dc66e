// One App Store transaction recorded by the older purchase manager, waiting
// for the older pay service to settle its receipt; archived under its
// transaction id in "path_tansactionList" beside the current manager's items,
// with the room it was bought in ("hallID"). Plain values; one thread at a time.
#pragma once

#include "model/VMBaseItem.h"
#include "model/VMStoredTransactionItem.h"

class VMInAppPurchaseTransactionItem : public VMBaseItem, public VMStoredTransactionItem {
public:
    VMInAppPurchaseTransactionItem() = default;

    int64_t hallID() const override { return m_hallID; }
    void setHallID(int64_t id) override { m_hallID = id; }

    std::string className() const override { return "VMInAppPurchaseTransactionItem"; }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;
    void initWithCoder(platform::KeyedUnarchiver& coder) override;

private:
    int64_t m_hallID = 0;
};
