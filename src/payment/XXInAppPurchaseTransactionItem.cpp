#include "payment/XXInAppPurchaseTransactionItem.h"

namespace {

const bool registeredXXInAppPurchaseTransactionItem =
    (platform::registerClass<XXInAppPurchaseTransactionItem>("XXInAppPurchaseTransactionItem"), true);

} // namespace

// Out of line, so that the registration above is linked wherever the class is.
std::string XXInAppPurchaseTransactionItem::className() const { return "XXInAppPurchaseTransactionItem"; }

void XXInAppPurchaseTransactionItem::encodeWithCoder(platform::KeyedArchiver& coder) const
{
    VMStoredTransactionItem::encodeWithCoder(coder);
    if (m_hallID != 0)
        coder.encodeInt64("hallID", m_hallID);
}

void XXInAppPurchaseTransactionItem::initWithCoder(platform::KeyedUnarchiver& coder)
{
    VMStoredTransactionItem::initWithCoder(coder);
    m_hallID = coder.decodeInt64("hallID");
}
