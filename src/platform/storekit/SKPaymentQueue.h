// The App Store stand-in's payment queue: observers register once and hear
// every transaction update on the main loop; payments are added and
// transactions finished here. When the store buys by itself (StoreFront) an
// added payment is reported purchasing, then purchased with a receipt;
// otherwise the script (a test, the sandbox) reports what it wants with
// deliverTransactions. Observers are not owned: one that goes away removes
// itself first. Any thread may call; updates arrive on the main thread.
#pragma once

#include "platform/storekit/SKPaymentTransaction.h"
#include "platform/storekit/SKPaymentTransactionObserver.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class SKPaymentQueue {
public:
    static SKPaymentQueue& defaultQueue();
    // Whether this device may pay (StoreFront's setting).
    static bool canMakePayments();

    // A second registration of the same observer is ignored; a new one hears
    // the unfinished transactions at once.
    void addTransactionObserver(SKPaymentTransactionObserver* observer);
    void removeTransactionObserver(SKPaymentTransactionObserver* observer);
    bool hasTransactionObserver(const SKPaymentTransactionObserver* observer) const;
    size_t observerCount() const;

    void addPayment(const SKPayment& payment);
    void finishTransaction(const SKPaymentTransactionPtr& transaction);
    // The transactions the store reported and the app has not finished yet.
    std::vector<SKPaymentTransactionPtr> transactions() const;

    // --- The store's side ----------------------------------------------------
    // One update to every observer registered when it is delivered.
    void deliverTransactions(std::vector<SKPaymentTransactionPtr> transactions);
    std::vector<SKPayment> addedPayments() const;
    // Finished transactions, in the order they were finished.
    std::vector<SKPaymentTransactionPtr> finishedTransactions() const;
    // Forgets payments, finished and unfinished transactions (observers stay).
    void reset();

private:
    SKPaymentQueue() = default;
    void notify(const std::vector<SKPaymentTransactionPtr>& transactions);

    mutable std::mutex m_lock;
    std::vector<SKPaymentTransactionObserver*> m_observers;
    std::vector<SKPayment> m_payments;
    std::vector<SKPaymentTransactionPtr> m_finished;
};

} // namespace platform
