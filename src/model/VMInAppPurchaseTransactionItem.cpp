/*
 * Adds the room id to the archived form of a stored transaction. Both coder methods handle the
 * VMStoredTransactionItem part first and then "hallID", which must stay spelled alike in both.
 */
#include "model/VMInAppPurchaseTransactionItem.h"

namespace {

const bool registeredVMInAppPurchaseTransactionItem =
    (platform::registerClass<VMInAppPurchaseTransactionItem>("VMInAppPurchaseTransactionItem"), true);

} // namespace

void VMInAppPurchaseTransactionItem::encodeWithCoder(platform::KeyedArchiver& coder) const
{
    VMStoredTransactionItem::encodeWithCoder(coder);
    coder.encodeInt64("hallID", m_hallID);
}

void VMInAppPurchaseTransactionItem::initWithCoder(platform::KeyedUnarchiver& coder)
{
    VMStoredTransactionItem::initWithCoder(coder);
    m_hallID = coder.decodeInt64("hallID");
}
