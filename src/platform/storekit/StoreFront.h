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
// twice nor drop each other's unfinished transactions. Those writes and
// their syncs are made by a thread of the store's own: a change (a
// transaction remembered or finished) holds in memory at once, and a
// payment added to the queue is charged there and reported when its
// transaction is on disk, so the main thread never waits for the disk.
//
// It sends nothing anywhere and checks no receipt: the pay services do.
#pragma once

#include "platform/storekit/SKProduct.h"
#include "platform/storekit/SKPaymentTransaction.h"
#include "platform/storekit/SKProductsRequest.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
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
    // money: the transaction fails (SKErrorStoreNotWritable). Waits for the disk:
    // not for the main thread.
    SKPaymentTransactionPtr chargePayment(const SKPayment& payment);
    // Runs `job` on the store's own thread, after the jobs asked for before
    // it (the queue's purchases keep their order there), where it may wait
    // for the disk.
    void perform(std::function<void()> job);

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
    // Tests: waits until every change and charge asked for so far is
    // written (and each charge reported to its caller).
    void settleForTesting();

    // The product request's side: answers now, later or never.
    void startRequest(const std::shared_ptr<SKProductsRequest>& request);

    ~StoreFront();

private:
    StoreFront() = default;
    void answer(const std::shared_ptr<SKProductsRequest>& request, RequestOutcome outcome) const;
    void decideDeferred(bool approved);

    // A change of the unfinished list made in memory, until it is in the file.
    struct Change {
        enum Kind { Remember, Forget, ForgetAll } kind;
        SKPaymentTransactionPtr transaction;
    };
    enum class Job { Save, Identifier, Charge };
    struct Written {
        bool ok = false;
        int error = 0;  // errno of a failed write
        std::string identifier;
        SKPaymentTransactionPtr bought;
    };
    // Under m_lock.
    void applyLocked(const Change& change);
    void queueLocked(Change change);
    void startWriterLocked();
    struct StoreFile {
        uint64_t last = 0;
        std::vector<SKPaymentTransactionPtr> unfinished;
    };
    // The file's content; nothing when it is not the store's form.
    static std::optional<StoreFile> parseStoreFile(const std::string& text);
    // The file's state taken in (the changes not yet in it kept on top).
    void mergeLocked(const std::optional<StoreFile>& file);
    std::string nextIdentifierLocked();
    std::string serializeLocked() const;
    // Under the file's lock, never m_lock: read, merge, the job done, written
    // and synced. Waits for the disk.
    Written writeFile(Job job, const SKPayment* charge = nullptr);
    void writerLoop();

    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Change> m_changes;
    std::deque<std::function<void()>> m_jobs;
    bool m_dirty = false;
    bool m_writing = false;
    bool m_stop = false;
    // Counts this process's writes of the file, so that a read they
    // overtook is made again.
    uint64_t m_fileGeneration = 0;
    std::thread m_writer;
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
