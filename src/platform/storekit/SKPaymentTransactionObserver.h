// What an observer of the App Store stand-in's payment queue hears: every
// update of transactions, in the order the store reports them, on the main
// thread. An update may be empty.
#pragma once

#include "platform/storekit/SKPaymentTransaction.h"

#include <vector>

namespace platform {

class SKPaymentQueue;

class SKPaymentTransactionObserver {
public:
    virtual ~SKPaymentTransactionObserver() = default;
    virtual void paymentQueue(SKPaymentQueue& queue, const std::vector<SKPaymentTransactionPtr>& transactions)
    {
        (void)queue;
        (void)transactions;
    }
};

} // namespace platform
