// The price of a store product as the user reads it: formatted by ICU's
// currency formatter for the product's price locale ("zh_CN" gives "¥6.00").
// Pure; any thread.
#pragma once

#include "platform/storekit/SKProduct.h"

#include <string>

namespace SKProductLocalizedPrice {

// The bare number ("6.00") when ICU cannot format for the locale.
std::string localizedPrice(const platform::SKProduct& product);

} // namespace SKProductLocalizedPrice
