#include "platform/storekit/SKPaymentQueue.h"

#include "platform/MainLoop.h"
#include "platform/storekit/StoreFront.h"

#include <algorithm>

namespace platform {

SKPaymentQueue& SKPaymentQueue::defaultQueue()
{
    static SKPaymentQueue queue;
    return queue;
}

bool SKPaymentQueue::canMakePayments() { return StoreFront::shared().canMakePayments(); }

void SKPaymentQueue::addTransactionObserver(SKPaymentTransactionObserver* observer)
{
    {
        std::lock_guard lock(m_lock);
        if (!observer || std::find(m_observers.begin(), m_observers.end(), observer) != m_observers.end())
            return;
        m_observers.push_back(observer);
    }
    // What the app did not finish, in an earlier run or this one, is reported
    // again to the observer that has just come.
    auto unfinished = StoreFront::shared().unfinishedTransactions();
    if (unfinished.empty())
        return;
    // The queue is the app's and never goes; what a payment ends must be
    // heard whoever is logged in.
    MainLoop::main().post(sessionFree([this, observer, unfinished = std::move(unfinished)] {
        if (hasTransactionObserver(observer))
            observer->paymentQueue(*this, unfinished);
    }));
}

void SKPaymentQueue::removeTransactionObserver(SKPaymentTransactionObserver* observer)
{
    std::lock_guard lock(m_lock);
    std::erase(m_observers, observer);
}

bool SKPaymentQueue::hasTransactionObserver(const SKPaymentTransactionObserver* observer) const
{
    std::lock_guard lock(m_lock);
    return std::find(m_observers.begin(), m_observers.end(), observer) != m_observers.end();
}

size_t SKPaymentQueue::observerCount() const
{
    std::lock_guard lock(m_lock);
    return m_observers.size();
}

void SKPaymentQueue::addPayment(const SKPayment& payment)
{
    {
        std::lock_guard lock(m_lock);
        m_payments.push_back(payment);
    }
    auto& store = StoreFront::shared();
    if (!store.automaticPurchases())
        return;
    // On the store's own thread, where the charge waits for its file to be
    // synced; the payments keep their order. The outcome is the one set now.
    store.perform([this, payment, outcome = store.purchaseOutcome(), error = store.purchaseErrorCode()] {
        auto& store = StoreFront::shared();
        deliverTransactions({SKPaymentTransaction::make(SKPaymentTransactionState::Purchasing, payment, std::nullopt)});
        switch (outcome) {
        case StoreFront::PurchaseOutcome::Purchased:
            deliverTransactions({store.chargePayment(payment)});
            break;
        case StoreFront::PurchaseOutcome::Failed:
            deliverTransactions(
                {SKPaymentTransaction::make(SKPaymentTransactionState::Failed, payment, std::nullopt, error)});
            break;
        case StoreFront::PurchaseOutcome::Deferred:
            store.deferPayment(payment);
            deliverTransactions(
                {SKPaymentTransaction::make(SKPaymentTransactionState::Deferred, payment, std::nullopt)});
            break;
        }
    });
}

void SKPaymentQueue::finishTransaction(const SKPaymentTransactionPtr& transaction)
{
    if (!transaction)
        return;
    StoreFront::shared().forgetUnfinished(transaction);
    std::lock_guard lock(m_lock);
    m_finished.push_back(transaction);
}

void SKPaymentQueue::deliverTransactions(std::vector<SKPaymentTransactionPtr> transactions)
{
    // Kept by the store until finished, whether or not anyone hears it now.
    for (const auto& transaction : transactions)
        StoreFront::shared().rememberUnfinished(transaction);
    MainLoop::main().post(sessionFree([this, transactions = std::move(transactions)] { notify(transactions); }));
}

void SKPaymentQueue::notify(const std::vector<SKPaymentTransactionPtr>& transactions)
{
    std::vector<SKPaymentTransactionObserver*> observers;
    {
        std::lock_guard lock(m_lock);
        observers = m_observers;
    }
    for (auto* observer : observers) {
        // One observer may remove another while it hears the update.
        if (hasTransactionObserver(observer))
            observer->paymentQueue(*this, transactions);
    }
}

std::vector<SKPayment> SKPaymentQueue::addedPayments() const
{
    std::lock_guard lock(m_lock);
    return m_payments;
}

std::vector<SKPaymentTransactionPtr> SKPaymentQueue::transactions() const
{
    return StoreFront::shared().unfinishedTransactions();
}

std::vector<SKPaymentTransactionPtr> SKPaymentQueue::finishedTransactions() const
{
    std::lock_guard lock(m_lock);
    return m_finished;
}

void SKPaymentQueue::reset()
{
    {
        std::lock_guard lock(m_lock);
        m_payments.clear();
        m_finished.clear();
    }
    StoreFront::shared().forgetAllUnfinished();
}

} // namespace platform
