/*
 * Sorts a payment-queue update into the subclass's handlers, called synchronously: one returns
 * before the next transaction is looked at.
 */
#include "payment/PurchaseQueueObserver.h"

using platform::SKPaymentTransactionState;

void PurchaseQueueObserver::paymentQueue(platform::SKPaymentQueue&,
                                         const std::vector<platform::SKPaymentTransactionPtr>& transactions)
{
    if (transactions.empty()) {
        emptyUpdate();
        return;
    }
    for (const auto& transaction : transactions) {
        // Null entries reach no handler; a list of nulls alone does not count as an empty update.
        if (!transaction)
            continue;
        switch (transaction->transactionState) {
        case SKPaymentTransactionState::Purchased:
            completeTransaction(transaction);
            break;
        case SKPaymentTransactionState::Failed:
            failedTransaction(transaction);
            break;
        case SKPaymentTransactionState::Restored:
            restoreTransaction(transaction);
            break;
        case SKPaymentTransactionState::Deferred:
            deferredTransaction(transaction);
            break;
        // Listed without a default case, so compilers can warn about an unhandled state.
        case SKPaymentTransactionState::Purchasing:
            break;
        }
    }
}
