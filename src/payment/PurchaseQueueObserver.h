// What both purchase managers do with a payment-queue update: an empty update
// is reported as such; then each transaction by its state, in the order given
// (purchased, failed, restored, deferred; purchasing waits for its next
// update). The managers say what each step means. Main thread.
#pragma once

#include "platform/storekit/SKPaymentTransactionObserver.h"

class PurchaseQueueObserver : public platform::SKPaymentTransactionObserver {
public:
    void paymentQueue(platform::SKPaymentQueue& queue,
                      const std::vector<platform::SKPaymentTransactionPtr>& transactions) override;

    virtual void emptyUpdate() = 0;
    virtual void completeTransaction(const platform::SKPaymentTransactionPtr& transaction) = 0;
    virtual void failedTransaction(const platform::SKPaymentTransactionPtr& transaction) = 0;
    virtual void restoreTransaction(const platform::SKPaymentTransactionPtr& transaction) = 0;
    // Waiting for someone's approval: the store reports it again when decided.
    virtual void deferredTransaction(const platform::SKPaymentTransactionPtr&) {}
};
