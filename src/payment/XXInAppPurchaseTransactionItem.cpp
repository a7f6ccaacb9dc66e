#include "payment/XXInAppPurchaseTransactionItem.h"

namespace {

const bool registeredXXInAppPurchaseTransactionItem =
    (platform::registerClass<XXInAppPurchaseTransactionItem>("XXInAppPurchaseTransactionItem"), true);

} // namespace

// Out of line, so that the registration above is linked wherever the class is.
std::string XXInAppPurchaseTransactionItem::className() const { return "XXInAppPurchaseTransactionItem"; }
