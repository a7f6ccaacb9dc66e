// One App Store purchase from the tap to the new balance with both managers
// observing the queue, as at launch without "IS_BRISEL": the store buys the
// tier by itself, each manager records it in the shared file and submits it
// to its own pay route, the demo world credits it once, and the balance call
// reads the new balance. Then the shared file across a restart of both.
#include "PaymentFixture.h"

#include "payment/ReceiptFiles.h"
#include "payment/XXInAppPurchaseTransactionItem.h"

#include "foundation/VMUitily.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMInAppPurchaseTransactionItem.h"
#include "model/VMRoomItem.h"
#include "platform/storekit/SKPaymentQueue.h"
#include "platform/storekit/StoreFront.h"
#include "web_api/NSObjectXX.h"

using namespace payment_test;

namespace {

class BothManagers : public PaymentTest {
protected:
    XXInAppPurchseManager& current() { return XXInAppPurchseManager::defaultManager(); }
    VMInAppPurchaseManager& legacy() { return VMInAppPurchaseManager::defaultManager(); }
};

} // namespace

TEST_F(BothManagers, OnePurchaseIsCreditedOnceAndTheBalanceShowsIt)
{
    current().addTransactionObserver();
    legacy().addTransactionObserver();
    platform::StoreFront::shared().setAutomaticPurchases(true);

    Heard heard;
    current().getProductListData(heard.block());
    EXPECT_EQ(legacy().getProductListInfo(), -1);
    ASSERT_TRUE(pump([&] { return legacy().productWithProductIdentifier(kTier).has_value(); }));
    EXPECT_EQ(legacy().addOnePurchase(kTier), -1);

    // Both pay routes saw the one transaction; the file ends empty.
    ASSERT_TRUE(pump([&] {
        return requestsTo("/paycenter/applepay.html").size() == 1 && requestsTo("/iospayNew.php").size() == 1
            && !current().isLoading() && !legacy().isLoading();
    }));
    const auto viaCentre = requestsTo("/paycenter/applepay.html")[0];
    const auto viaOlder = requestsTo("/iospayNew.php")[0];
    EXPECT_EQ(viaCentre.param("transaction_id"), viaOlder.param("transaction_id"));
    EXPECT_EQ(viaCentre.param("receipt"), viaOlder.param("receipt"));
    auto left = ReceiptFiles::localTransactionList();
    EXPECT_TRUE(!left || left->empty());
    // Finished by each once its receipt is on disk.
    ASSERT_TRUE(pump([&] { return platform::SKPaymentQueue::defaultQueue().finishedTransactions().size() == 2; }))
        << platform::SKPaymentQueue::defaultQueue().finishedTransactions().size() << " finished";
    // The current manager's block asked for the product list, not for this
    // purchase (the older manager's screen made it): it hears no verification.
    for (const auto& call : heard.calls)
        EXPECT_TRUE(call.first != 1 && call.first != -202) << call.first << " " << call.second;

    const int64_t expected = peers::ServiceWorld::kStartBalance + 24000;
    EXPECT_EQ(m_world->balance(1001), expected);
    NSObjectXX api;
    Heard balance;
    api.getTotalAccount(balance.block());
    ASSERT_TRUE(pump([&] { return !balance.calls.empty(); }));
    EXPECT_EQ(balance.calls[0].first, 1);
    EXPECT_EQ(m_user->userBalance(), expected);
}

TEST_F(BothManagers, PendingItemsOfBothSurviveARestartOfBoth)
{
    // Nothing can be sent: each keeps what it recorded.
    VMUitily::defaultUitily().setNetWorkStatusOverride(0);
    m_peer.route("POST", "/paycenter/applepay.html", peers::jsonReply({{"code", -1}, {"msg", "稍后再试"}}));
    current().addTransactionObserver();
    legacy().addTransactionObserver();
    // Another user bought the tier here last; that user's id passes 2^32.
    ReceiptFiles::recodeProductAtDocuments(kTier, "4294967297");
    current().reloadForTesting();
    legacy().reloadForTesting(false);
    m_user->setUpCurrentRoomItemWithRoomItem(VMRoomItem(80001, "Evening songs"));

    // Both record the first; the older manager hears it second and writes last.
    deliver(platform::SKPaymentTransactionState::Purchased, kTier, "B1");
    ASSERT_TRUE(pump([&] { return !current().isLoading(); }));
    // Only the current manager hears the second.
    platform::SKPaymentQueue::defaultQueue().removeTransactionObserver(&legacy());
    deliver(platform::SKPaymentTransactionState::Purchased, kTier, "B2");
    ASSERT_TRUE(pump([&] { return !current().isLoading(); }));

    current().reloadForTesting();
    legacy().reloadForTesting(false);
    // Each manager reads its own record of the first beside the other's, and
    // the other's record of the second, which it alone has none of.
    const auto check = [](const PurchaseRecords& records, bool ownIsLegacy) {
        ASSERT_EQ(records.count(), 2u);
        const auto& list = *records.transactionSaveList();
        const auto& b1 = list.at("B1");
        EXPECT_EQ(b1->className(), ownIsLegacy ? "VMInAppPurchaseTransactionItem" : "XXInAppPurchaseTransactionItem");
        EXPECT_EQ(b1->userID(), 4294967297);
        EXPECT_EQ(b1->hallID(), ownIsLegacy ? 80001 : 0);
        EXPECT_EQ(b1->transactionReciept(), platform::SKPaymentTransaction::receiptFor(kTier, "B1"));
        EXPECT_EQ(b1->theproductIdentifier(), kTier);
        auto b2 = std::dynamic_pointer_cast<XXInAppPurchaseTransactionItem>(list.at("B2"));
        ASSERT_TRUE(b2) << "each item reads back as the class that wrote it";
        EXPECT_EQ(b2->userID(), 4294967297);
        EXPECT_EQ(b2->hallID(), 0) << "bought outside a purchase's room";
        EXPECT_EQ(b2->transactionID(), "B2");
    };
    check(current().records(), false);
    check(legacy().records(), true);
    auto file = ReceiptFiles::localTransactionList();
    ASSERT_TRUE(file);
    EXPECT_EQ(file->size(), 3u) << "both records of the first, side by side";
}
