// The App Store stand-in as a purchase manager meets it: product requests
// answered from the scripted catalogue, failed or held; a queue whose
// observers hear every update on the main loop, once each; payments bought by
// the store itself or reported by the script; and the general pasteboard.
#include "platform/Files.h"
#include "platform/MainLoop.h"
#include "platform/Pasteboard.h"
#include "platform/storekit/SKPaymentQueue.h"
#include "platform/storekit/SKProductsRequest.h"
#include "platform/storekit/StoreFront.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <thread>

using namespace platform;

namespace {

// Each delivery is kept as its own vector, so a test can count deliveries apart from transactions.
// An empty delivery still adds one entry.
struct RecordingObserver : SKPaymentTransactionObserver {
    std::vector<std::vector<SKPaymentTransactionPtr>> updates;
    bool onMainThread = true;
    void paymentQueue(SKPaymentQueue&, const std::vector<SKPaymentTransactionPtr>& transactions) override
    {
        // Once false, the flag stays false, so a single update heard on another thread is enough
        // to fail the check at the end.
        onMainThread = onMainThread && MainLoop::main().isMainThread();
        updates.push_back(transactions);
    }
};

// Keeps just the latest answer: a second response overwrites the first, and nothing clears the
// fields between requests. A test that asks twice assigns an empty delegate first, or it would
// read the earlier answer as the new one.
struct RecordingRequestDelegate : SKProductsRequestDelegate {
    std::optional<SKProductsResponse> response;
    std::optional<SKRequestError> error;
    void productsRequest(SKProductsRequest&, const SKProductsResponse& r) override { response = r; }
    void request(SKProductsRequest&, const SKRequestError& e) override { error = e; }
};

// The store and the queue are process-wide, so what one test scripts would reach the next. The
// fixture therefore resets the store on both sides of a test and the queue before it, and gives
// each test the same two products.
class StoreKit : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test's own thread becomes the main thread. Work posted to the main loop then runs
        // when the test calls drain, not before, which lets tests check what has not happened yet.
        MainLoop::main().bindToCurrentThread();
        StoreFront::shared().reset();
        StoreFront::shared().setProducts({{"com.a.one", "One", 6, "zh_CN"}, {"com.a.two", "Two", 0.99, "en_US"}});
        SKPaymentQueue::defaultQueue().reset();
    }
    void TearDown() override
    {
        // Both observers are members of the fixture and die with it, while the queue lives on.
        // They are taken off here whether or not the test registered them, so the queue is not
        // left with their addresses.
        SKPaymentQueue::defaultQueue().removeTransactionObserver(&observer);
        SKPaymentQueue::defaultQueue().removeTransactionObserver(&second);
        StoreFront::shared().reset();
    }
    // The store's own thread done with what it was asked (charges reported),
    // then the main loop's posted work.
    static void drain()
    {
        // The order matters: what the store's thread reports ends up as work for the main loop.
        // Draining first could find the loop still empty and leave the report unheard when the
        // test checks.
        StoreFront::shared().settleForTesting();
        MainLoop::main().drain();
    }

    // Most callers drop the returned pointer, and the answer must arrive all the same. A test that
    // wants to cancel keeps it. The delegate has to be clean before the call, since it is shared
    // by all requests of a test.
    std::shared_ptr<SKProductsRequest> ask(std::set<std::string> ids)
    {
        auto request = std::make_shared<SKProductsRequest>(std::move(ids));
        request->setDelegate(&delegate);
        request->start();
        return request;
    }

    RecordingObserver observer;
    RecordingObserver second;
    RecordingRequestDelegate delegate;
};

} // namespace

TEST_F(StoreKit, ProductRequestsAnswerFromTheCatalogue)
{
    ask({"com.a.one", "com.unknown"});
    EXPECT_FALSE(delegate.response) << "the answer comes on the main loop, not inside start";
    drain();
    ASSERT_TRUE(delegate.response);
    // Two identifiers were asked for, and each lands in one list: the known one among the
    // products, the other among the invalid ones. An unknown identifier does not spoil the answer
    // for the rest.
    ASSERT_EQ(delegate.response->products.size(), 1u);
    EXPECT_EQ(delegate.response->products[0].productIdentifier, "com.a.one");
    EXPECT_EQ(delegate.response->products[0].priceLocale, "zh_CN");
    EXPECT_EQ(delegate.response->invalidProductIdentifiers, std::vector<std::string>{"com.unknown"});

    // Nothing known: an answer without products, not a failure.
    delegate = {};
    StoreFront::shared().setProducts({});
    ask({"com.a.one"});
    drain();
    ASSERT_TRUE(delegate.response);
    EXPECT_TRUE(delegate.response->products.empty());
    EXPECT_FALSE(delegate.error);
    // Both requests of this test count, the one answered without products too. Replacing the
    // catalogue does not start the count again.
    EXPECT_EQ(StoreFront::shared().requestCount(), 2u);
}

TEST_F(StoreKit, ProductRequestsFailOrWaitAsScripted)
{
    StoreFront::shared().setRequestOutcome(StoreFront::RequestOutcome::Failure);
    ask({"com.a.one"});
    drain();
    EXPECT_TRUE(delegate.error);
    EXPECT_FALSE(delegate.response);

    delegate = {};
    StoreFront::shared().setRequestOutcome(StoreFront::RequestOutcome::Hold);
    // The two requests ask for different products because the delegate keeps the last response
    // alone. Had the cancelled one, started later, answered after the held one, its com.a.one
    // would stand where com.a.two is expected.
    auto held = ask({"com.a.two"});
    auto cancelled = ask({"com.a.one"});
    cancelled->cancel();
    drain();
    // The loop has been drained by now, so silence here means that the requests are really held
    // and not merely late.
    EXPECT_FALSE(delegate.response);
    StoreFront::shared().releaseHeldRequests();
    drain();
    ASSERT_TRUE(delegate.response);
    ASSERT_EQ(delegate.response->products.size(), 1u) << "the cancelled request stays silent";
    EXPECT_EQ(delegate.response->products[0].productIdentifier, "com.a.two");
}

TEST_F(StoreKit, ObserversHearEveryUpdateOnceOnTheMainLoop)
{
    auto& queue = SKPaymentQueue::defaultQueue();
    StoreFront::shared().setAutomaticPurchases(false);
    queue.addTransactionObserver(&observer);
    queue.addTransactionObserver(&observer);  // a second registration is ignored
    queue.addTransactionObserver(&second);
    EXPECT_TRUE(queue.hasTransactionObserver(&observer));

    // Updates scripted from another thread still arrive on the main thread.
    std::thread script([&] {
        queue.deliverTransactions({});
        queue.deliverTransactions(
            {SKPaymentTransaction::make(SKPaymentTransactionState::Failed, "com.a.one", "F1", SKErrorPaymentCancelled),
             SKPaymentTransaction::make(SKPaymentTransactionState::Restored, "com.a.two", "R1"),
             SKPaymentTransaction::make(SKPaymentTransactionState::Deferred, "com.a.two", std::nullopt)});
    });
    // Joining before the drain makes sure both deliveries have been handed over. Otherwise the
    // drain could run too early and the counts below would depend on timing.
    script.join();
    drain();
    // Two deliveries make two updates, the empty one included. Had the second registration
    // counted, there would be four.
    ASSERT_EQ(observer.updates.size(), 2u);
    EXPECT_EQ(second.updates.size(), 2u);
    EXPECT_TRUE(observer.onMainThread);
    EXPECT_TRUE(observer.updates[0].empty());
    const auto& update = observer.updates[1];
    ASSERT_EQ(update.size(), 3u);
    EXPECT_EQ(update[0]->errorCode, SKErrorPaymentCancelled);
    EXPECT_TRUE(update[0]->transactionReceipt.empty());
    // Compared as parsed JSON, so key order and spacing in the receipt do not matter. The script
    // gave no quantity; 1 is the default of a payment.
    EXPECT_EQ(nlohmann::json::parse(update[1]->transactionReceipt),
              (nlohmann::json{{"product_id", "com.a.two"}, {"transaction_id", "R1"}, {"quantity", 1}}));
    EXPECT_FALSE(update[2]->transactionIdentifier);

    // The script made this transaction and no payment was ever added for it, yet the queue records
    // it as finished like any other.
    queue.finishTransaction(update[1]);
    ASSERT_EQ(queue.finishedTransactions().size(), 1u);
    EXPECT_EQ(queue.finishedTransactions()[0]->transactionIdentifier, "R1");

    // A removed observer hears nothing more.
    queue.removeTransactionObserver(&second);
    queue.deliverTransactions({});
    drain();
    EXPECT_EQ(observer.updates.size(), 3u);
    EXPECT_EQ(second.updates.size(), 2u);
}

TEST_F(StoreKit, TheStoreBuysAnAddedPaymentByItselfWhenAsked)
{
    auto& queue = SKPaymentQueue::defaultQueue();
    queue.addTransactionObserver(&observer);
    EXPECT_TRUE(SKPaymentQueue::canMakePayments());
    queue.addPayment({"com.a.one", 1});
    queue.addPayment({"com.a.two", 1});
    drain();
    // Each payment brings two updates, Purchasing and then Purchased, so two payments make four.
    // The identifiers are read at indexes 1 and 3, which relies on the first payment's pair coming
    // before the second's.
    ASSERT_EQ(observer.updates.size(), 4u);
    EXPECT_EQ(observer.updates[0][0]->transactionState, SKPaymentTransactionState::Purchasing);
    EXPECT_EQ(observer.updates[1][0]->transactionState, SKPaymentTransactionState::Purchased);
    const auto first = observer.updates[1][0]->transactionIdentifier;
    const auto next = observer.updates[3][0]->transactionIdentifier;
    ASSERT_TRUE(first && next);
    EXPECT_NE(*first, *next) << "every purchase has its own identifier";
    EXPECT_FALSE(observer.updates[1][0]->transactionReceipt.empty());
    EXPECT_EQ(queue.addedPayments().size(), 2u);

    // Scripted: the payment waits for the script.
    observer.updates.clear();
    StoreFront::shared().setAutomaticPurchases(false);
    StoreFront::shared().setCanMakePayments(false);
    EXPECT_FALSE(SKPaymentQueue::canMakePayments());
    // The queue accepts the payment without complaint even though payments are switched off. With
    // automatic purchases off as well, not even a Purchasing update is heard.
    queue.addPayment({"com.a.one", 1});
    drain();
    EXPECT_TRUE(observer.updates.empty());
}

TEST_F(StoreKit, UnfinishedTransactionsAndIdentifiersOutliveARun)
{
    auto& queue = SKPaymentQueue::defaultQueue();
    auto& store = StoreFront::shared();
    queue.addTransactionObserver(&observer);
    queue.addPayment({"com.a.one", 1});
    drain();
    ASSERT_EQ(observer.updates.size(), 2u);
    // A copy of the shared pointer, so the transaction can still be compared after the recorded
    // updates are cleared.
    const auto bought = observer.updates[1][0];
    ASSERT_TRUE(bought->transactionIdentifier);

    // The process ends before the app finishes it: the next run's first
    // observer hears it again, as it was.
    queue.removeTransactionObserver(&observer);
    store.relaunchForTesting();
    queue.addTransactionObserver(&second);
    drain();
    ASSERT_EQ(second.updates.size(), 1u);
    ASSERT_EQ(second.updates[0].size(), 1u);
    const auto again = second.updates[0][0];
    EXPECT_EQ(again->transactionState, SKPaymentTransactionState::Purchased);
    EXPECT_EQ(again->transactionIdentifier, bought->transactionIdentifier);
    EXPECT_EQ(again->transactionReceipt, bought->transactionReceipt);

    // A payment of this run gets an identifier no earlier run gave.
    queue.addPayment({"com.a.two", 1});
    drain();
    // One update for the transaction heard again, then Purchasing and Purchased for the new
    // payment: three in all, with the purchase at index 2.
    ASSERT_EQ(second.updates.size(), 3u);
    const auto next = second.updates[2][0];
    ASSERT_TRUE(next->transactionIdentifier);
    // Compared as numbers, because as text "999" would sort after "1000". Identifiers given by the
    // store must therefore be decimal digits that fit the type, or the conversion throws.
    EXPECT_GT(std::stoull(*next->transactionIdentifier), std::stoull(*bought->transactionIdentifier));

    // Finished ones are not heard again; the other is.
    queue.finishTransaction(again);
    queue.removeTransactionObserver(&second);
    store.relaunchForTesting();
    observer.updates.clear();
    queue.addTransactionObserver(&observer);
    drain();
    ASSERT_EQ(observer.updates.size(), 1u);
    ASSERT_EQ(observer.updates[0].size(), 1u);
    EXPECT_EQ(observer.updates[0][0]->transactionIdentifier, next->transactionIdentifier);
    // Registering again is no new observer: nothing is heard twice.
    queue.addTransactionObserver(&observer);
    drain();
    EXPECT_EQ(observer.updates.size(), 1u);
}

// A store that cannot write its own file would charge money it may forget:
// it charges nothing and the payment fails, bought at once or approved later.
// Once its file can be written again it charges as before.
TEST_F(StoreKit, AStoreThatCannotWriteItsFileChargesNothing)
{
    auto& queue = SKPaymentQueue::defaultQueue();
    auto& store = StoreFront::shared();
    queue.addTransactionObserver(&observer);
    for (auto fault : {files::WriteFault::ReadOnly, files::WriteFault::Full, files::WriteFault::HalfWay}) {
        SCOPED_TRACE(static_cast<int>(fault));
        observer.updates.clear();
        // The fault is tied to the name of the store's file, so this test depends on that name.
        files::setWriteFaultForTesting(fault, "transactions.json");
        queue.addPayment({"com.a.one", 1});
        store.setPurchaseOutcome(StoreFront::PurchaseOutcome::Deferred);
        queue.addPayment({"com.a.two", 1});
        drain();
        // Approved while the fault is still set, since approval is when a deferred payment is
        // charged. The drain before it lets the payment become deferred first.
        store.approveDeferred();
        drain();
        store.setPurchaseOutcome(StoreFront::PurchaseOutcome::Purchased);
        // Cleared before the first ASSERT, which leaves the test at once when it fails. TearDown
        // has no step of its own for the fault, so it could otherwise reach later tests.
        files::setWriteFaultForTesting(files::WriteFault::None);
        // Purchasing and Deferred are steps on the way and are skipped. What remains is one final
        // outcome for each of the two payments.
        std::vector<SKPaymentTransactionPtr> outcomes;
        for (const auto& update : observer.updates)
            for (const auto& t : update)
                if (t->transactionState != SKPaymentTransactionState::Purchasing
                    && t->transactionState != SKPaymentTransactionState::Deferred)
                    outcomes.push_back(t);
        ASSERT_EQ(outcomes.size(), 2u);
        for (const auto& t : outcomes) {
            EXPECT_EQ(t->transactionState, SKPaymentTransactionState::Failed) << t->payment.productIdentifier;
            EXPECT_EQ(t->errorCode, platform::SKErrorStoreNotWritable) << "the reason, not an unknown error";
            EXPECT_FALSE(t->transactionIdentifier);
            queue.finishTransaction(t);
        }
        // Nothing bought comes back in the next run.
        queue.removeTransactionObserver(&observer);
        store.relaunchForTesting();
        observer.updates.clear();
        queue.addTransactionObserver(&observer);
        drain();
        EXPECT_TRUE(observer.updates.empty());
    }
    queue.addPayment({"com.a.one", 1});
    drain();
    ASSERT_EQ(observer.updates.size(), 2u);
    EXPECT_EQ(observer.updates[1][0]->transactionState, SKPaymentTransactionState::Purchased);
    // Just the purchase made after the file became writable: none of the six failed payments, two
    // for each of three faults, was remembered.
    EXPECT_EQ(store.unfinishedTransactions().size(), 1u);
}

TEST_F(StoreKit, DeferredAndFailedPurchasesAreScripted)
{
    auto& queue = SKPaymentQueue::defaultQueue();
    auto& store = StoreFront::shared();
    queue.addTransactionObserver(&observer);
    store.setPurchaseOutcome(StoreFront::PurchaseOutcome::Failed, SKErrorPaymentNotAllowed);
    queue.addPayment({"com.a.one", 1});
    drain();
    ASSERT_EQ(observer.updates.size(), 2u);
    EXPECT_EQ(observer.updates[1][0]->transactionState, SKPaymentTransactionState::Failed);
    EXPECT_EQ(observer.updates[1][0]->errorCode, SKErrorPaymentNotAllowed);
    queue.finishTransaction(observer.updates[1][0]);

    // Deferred: nothing bought until someone approves; then it is purchased.
    observer.updates.clear();
    store.setPurchaseOutcome(StoreFront::PurchaseOutcome::Deferred);
    queue.addPayment({"com.a.two", 1});
    queue.addPayment({"com.a.one", 1});
    drain();
    // Purchasing and Deferred for each of the two payments.
    ASSERT_EQ(observer.updates.size(), 4u);
    EXPECT_EQ(observer.updates[1][0]->transactionState, SKPaymentTransactionState::Deferred);
    EXPECT_TRUE(store.unfinishedTransactions().empty());
    observer.updates.clear();
    store.approveDeferred();
    drain();
    // One approval covers both waiting payments, in the order they were added, and brings no
    // second Purchasing update.
    ASSERT_EQ(observer.updates.size(), 2u);
    EXPECT_EQ(observer.updates[0][0]->transactionState, SKPaymentTransactionState::Purchased);
    EXPECT_EQ(observer.updates[0][0]->payment.productIdentifier, "com.a.two");
    EXPECT_EQ(store.unfinishedTransactions().size(), 2u);

    // Declined: cancelled.
    observer.updates.clear();
    // The outcome is still Deferred from above, so the updates are Purchasing, Deferred and, once
    // declined, Failed at index 2.
    queue.addPayment({"com.a.one", 1});
    drain();
    store.declineDeferred();
    drain();
    ASSERT_EQ(observer.updates.size(), 3u);
    EXPECT_EQ(observer.updates[2][0]->transactionState, SKPaymentTransactionState::Failed);
    EXPECT_EQ(observer.updates[2][0]->errorCode, SKErrorPaymentCancelled);
}

TEST(Pasteboard, HoldsTheLastText)
{
    auto& board = Pasteboard::general();
    // The general pasteboard is shared by the whole process and no fixture resets it, so the test
    // empties it before relying on its state.
    board.clear();
    EXPECT_FALSE(board.string());
    board.setString("10000000000000013");
    board.setString("订单 20");
    EXPECT_EQ(board.string(), "订单 20");
}
