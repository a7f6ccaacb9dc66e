// The scriptable App Store behind the payment queue and the product requests:
// its catalogue (products with price and locale), whether the device may pay,
// how product requests are answered (from the catalogue, failed, or held
// until released) and whether added payments are bought by themselves.
// Linux has no App Store; tests and the sandbox set this up. Any thread.
//
// As the real store, it keeps in a file of its own under the app home's
// Library ("StoreKit/transactions.json") the last transaction identifier it
// gave, so that identifiers stay unique across runs, and every transaction it
// reported bought, restored or failed until the app finishes it (with the
// payment's application user name); those are reported again to each
// observer that registers. A payment is charged only once its transaction is
// in that file. A file it cannot read is set aside, never
// written over. Each change of the file is made under an advisory lock on a
// file beside it (".transactions.json.lock") after reading the file again,
// so that stores of two processes on one home never give one identifier
// twice nor drop each other's unfinished transactions.
//
// It sends nothing anywhere and checks no receipt: the pay services do.
#pragma once

#include "platform/storekit/SKProduct.h"
#include "platform/storekit/SKPaymentTransaction.h"
#include "platform/storekit/SKProductsRequest.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

class StoreFront {
public:
    static StoreFront& shared();

    void setProducts(std::vector<SKProduct> products);
    std::vector<SKProduct> products() const;

    void setCanMakePayments(bool allowed);
    bool canMakePayments() const;

    enum class RequestOutcome {
        Catalogue,  // the products of the catalogue among those asked (possibly none)
        Failure,    // the request fails
        Hold,       // kept unanswered until releaseHeldRequests
    };
    void setRequestOutcome(RequestOutcome outcome);
    // Product requests started so far.
    size_t requestCount() const;
    // Answers the held requests by the outcome now set (Hold answers from the catalogue).
    void releaseHeldRequests();

    // On: every added payment is reported purchasing, then as the purchase
    // outcome says.
    void setAutomaticPurchases(bool on);
    bool automaticPurchases() const;
    enum class PurchaseOutcome {
        Purchased,
        Failed,    // with the error code set beside it
        Deferred,  // waits for approveDeferred / declineDeferred
    };
    void setPurchaseOutcome(PurchaseOutcome outcome, int32_t errorCode = 0);
    PurchaseOutcome purchaseOutcome() const;
    int32_t purchaseErrorCode() const;
    // The deferred payments decided: each reported purchased (or failed,
    // cancelled by whoever had to approve it).
    void approveDeferred();
    void declineDeferred();
    // The queue's side: a payment that waits for approval.
    void deferPayment(const SKPayment& payment);
    // A fresh identifier in the store's form (a decimal number of 19 or 20
    // digits), never one given before by a store with the same app home, and
    // with another home's only by a chance of about one in 2^40: each home
    // counts up from a random start.
    std::string nextTransactionIdentifier();
    // The store takes the money for the payment: the purchased transaction,
    // remembered as unfinished, once that is in the store's file. A store
    // that cannot write its file charges nothing, as it could forget the
    // money: the transaction fails (SKErrorUnknown).
    SKPaymentTransactionPtr chargePayment(const SKPayment& payment);

    // The transactions reported and not yet finished, oldest first.
    std::vector<SKPaymentTransactionPtr> unfinishedTransactions() const;
    void rememberUnfinished(const SKPaymentTransactionPtr& transaction);
    void forgetUnfinished(const SKPaymentTransactionPtr& transaction);
    void forgetAllUnfinished();

    // The store as it starts: empty catalogue, payments allowed, requests
    // answered from the catalogue, payments bought by themselves, nothing
    // unfinished (the identifiers go on).
    void reset();
    // Tests: the store as a new process finds it (what its file holds).
    void relaunchForTesting();

    // The product request's side: answers now, later or never.
    void startRequest(const std::shared_ptr<SKProductsRequest>& request);

private:
    StoreFront() = default;
    void answer(const std::shared_ptr<SKProductsRequest>& request, RequestOutcome outcome) const;
    // Under m_lock and the file lock: the file's state taken in.
    void loadLocked();
    std::string nextIdentifierLocked();
    bool saveLocked() const;
    void decideDeferred(bool approved);

    mutable std::mutex m_lock;
    std::vector<SKProduct> m_products;
    bool m_canMakePayments = true;
    RequestOutcome m_outcome = RequestOutcome::Catalogue;
    size_t m_requests = 0;
    std::vector<std::shared_ptr<SKProductsRequest>> m_held;
    bool m_automatic = true;
    PurchaseOutcome m_purchaseOutcome = PurchaseOutcome::Purchased;
    int32_t m_purchaseError = 0;
    std::vector<SKPayment> m_deferred;
    static constexpr uint64_t kFirstTransaction = 1000000000000000000ULL;
    // 0 until the file or the first identifier sets it.
    uint64_t m_lastTransaction = 0;
    std::vector<SKPaymentTransactionPtr> m_unfinished;
};

} // namespace platform
