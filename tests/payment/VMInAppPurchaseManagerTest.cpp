// The older purchase manager's receipts as the older pay service settles
// them: the signed form, refusals counted to the sixth and the order number
// put on the pasteboard, the reasons that settle at once, the 5-s, 30-s and
// 180-s retries on the virtual clock, the items it cannot send, and the guest.
#include "PaymentFixture.h"

#include "foundation/IdentifierAddition.h"
#include "foundation/VMUitily.h"
#include "foundation/VMWebClientManager.h"
#include "payment/ReceiptFiles.h"
#include "platform/storekit/SKPaymentQueue.h"
#include "model/VMCurrentUserItem.h"
#include "platform/Log.h"
#include "platform/Pasteboard.h"
#include "platform/ui/UIAlertView.h"

using namespace payment_test;
using platform::SKPaymentTransactionState;
using namespace std::chrono_literals;

namespace {


class LegacyPurchase : public PaymentTest {
protected:
    void SetUp() override
    {
        PaymentTest::SetUp();
        manager().setDelegate(delegate);
        manager().addTransactionObserver();
    }
    VMInAppPurchaseManager& manager() { return VMInAppPurchaseManager::defaultManager(); }

    size_t receipts() const { return requestsTo("/iospayNew.php").size(); }
    // Until n receipts were sent and the last reply was handled.
    void settleAfter(size_t n)
    {
        ASSERT_TRUE(pump([&] { return receipts() == n && !manager().isLoading(); })) << receipts() << " sent";
    }
    // The older manager's own record of the transaction is in the file.
    bool pending(const std::string& id) const
    {
        auto list = ReceiptFiles::localTransactionList();
        if (list)
            for (const auto& [key, object] : *list)
                if (auto item = std::dynamic_pointer_cast<VMStoredTransactionItem>(object))
                    if (item->transactionID() == id && item->className() == "VMInAppPurchaseTransactionItem")
                        return true;
        return false;
    }

    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

} // namespace

TEST_F(LegacyPurchase, TheReceiptFormIsSignedWithTheServiceKey)
{
    deliver(SKPaymentTransactionState::Purchased, kTier, "L1");
    EXPECT_EQ(delegate->events, std::vector<std::string>{"suc " + std::string(kTier)});
    settleAfter(1);
    auto sent = requestsTo("/iospayNew.php");
    const auto& r = sent[0];
    EXPECT_EQ(r.param("userid"), "1001");
    EXPECT_EQ(r.param("transaction_id"), "L1");
    EXPECT_EQ(r.param("sign"), md5Hex(std::string("1001") + "160" + "card" + peers::ServiceWorld::kPayReceiptKey));
    EXPECT_EQ(r.param("clientid"), "160");
    EXPECT_EQ(r.param("paytype"), "card");
    EXPECT_EQ(r.param("hallid"), "0");
    EXPECT_EQ(r.param("mac"), IdentifierAddition::uniqueGlobalDeviceIdentifier());
    EXPECT_EQ(r.params.count("agentid"), 0u);
    EXPECT_FALSE(pending("L1")) << "succ settles it";
    EXPECT_EQ(m_world->balance(1001), peers::ServiceWorld::kStartBalance + 24000);

    // Agent and room go only together; the room then is the hall id.
    struct Row {
        int64_t agent, room;
        const char* hallid;
        size_t agentids;
    };
    const Row rows[] = {{7, 80002, "80002", 1}, {7, 0, "0", 0}, {0, 80002, "0", 0}};
    size_t n = 1;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.hallid);
        manager().agentID = row.agent;
        manager().roomID = row.room;
        deliver(SKPaymentTransactionState::Purchased, kTier, "L" + std::to_string(++n));
        settleAfter(n);
        const auto r2 = requestsTo("/iospayNew.php").back();
        EXPECT_EQ(r2.params.count("hallid"), 1u);
        EXPECT_EQ(r2.param("hallid"), row.hallid);
        EXPECT_EQ(r2.params.count("agentid"), row.agentids);
    }
}

TEST_F(LegacyPurchase, TheSixthRefusalPutsTheOrderOnThePasteboard)
{
    m_world->scriptReceiptVerdicts(std::vector<peers::ServiceWorld::ReceiptVerdict>(6, {"fail", 3, "余额异常"}));
    deliver(SKPaymentTransactionState::Purchased, kTier, "1000000000000007");
    for (size_t n = 1; n <= 5; ++n) {
        settleAfter(n);
        EXPECT_EQ(manager().failList().at("1000000000000007"), static_cast<int32_t>(n));
        EXPECT_TRUE(ui::UIAlertView::visibleAlerts().empty());
        advance(4s);
        EXPECT_EQ(receipts(), n) << "retried after 5 s, not before";
        advance(1s);
    }
    settleAfter(6);
    EXPECT_FALSE(pending("1000000000000007"));
    EXPECT_TRUE(manager().failList().empty());
    EXPECT_EQ(platform::Pasteboard::general().string(), "10000000000000073");
    ASSERT_EQ(ui::UIAlertView::visibleAlerts().size(), 1u);
    const auto& alert = *ui::UIAlertView::visibleAlerts()[0];
    EXPECT_EQ(alert.title(), "充值K点失败");
    EXPECT_EQ(alert.message(), "订单号:1000000000000007,已复制到剪贴板，请您联系客服!3");
    EXPECT_EQ(alert.tag(), VMInAppPurchaseManager::kOrderAlertTag);
    advance(60s);
    EXPECT_EQ(receipts(), 6u) << "nothing left to send";
}

TEST_F(LegacyPurchase, SomeReasonsSettleAtOnce)
{
    struct Row {
        int32_t reason;
        std::vector<std::string> told;
    };
    const Row rows[] = {
        {4, {}},
        {8, {}},
        {10, {"failed R10 20 已退款"}},  // the delegate hears why, under the code 20
    };
    size_t n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.reason);
        const std::string id = "R" + std::to_string(row.reason);
        m_world->scriptReceiptVerdicts({{"fail", row.reason, "已退款"}});
        // Heard from the delivery on: the receipt's answer may come in, and be
        // told, while the delivery's own work is still being run.
        delegate->events.clear();
        deliver(SKPaymentTransactionState::Purchased, kTier, id);
        settleAfter(++n);
        EXPECT_FALSE(pending(id));
        std::vector<std::string> told{"suc " + std::string(kTier)};
        told.insert(told.end(), row.told.begin(), row.told.end());
        EXPECT_EQ(delegate->events, told);
        EXPECT_TRUE(ui::UIAlertView::visibleAlerts().empty());
    }

    // A result that is neither: the alert, and the item stays for another try.
    m_world->scriptReceiptVerdicts({{"wait", 0, ""}});
    deliver(SKPaymentTransactionState::Purchased, kTier, "W1");
    settleAfter(++n);
    EXPECT_TRUE(pending("W1"));
    EXPECT_EQ(ui::UIAlertView::visibleAlerts().size(), 1u);
    advance(5s);
    settleAfter(++n);
    EXPECT_FALSE(pending("W1"));
}

TEST_F(LegacyPurchase, OfflineThenTwoItemsFiveSecondsApart)
{
    VMUitily::defaultUitily().setNetWorkStatusOverride(0);
    deliver(SKPaymentTransactionState::Purchased, kTier, "A1");
    deliver(SKPaymentTransactionState::Restored, kTier, "A2");
    EXPECT_TRUE(pending("A1") && pending("A2")) << "archived at once";
    EXPECT_FALSE(manager().isLoading());
    VMUitily::defaultUitily().setNetWorkStatusOverride(1);
    advance(29s);
    EXPECT_EQ(receipts(), 0u);
    advance(1s);
    settleAfter(1);
    EXPECT_EQ(requestsTo("/iospayNew.php")[0].param("transaction_id"), "A1");
    advance(4s);
    EXPECT_EQ(receipts(), 1u);
    advance(1s);
    settleAfter(2);
    EXPECT_EQ(requestsTo("/iospayNew.php")[1].param("transaction_id"), "A2");
    EXPECT_FALSE(pending("A2"));
}

TEST_F(LegacyPurchase, TheLoginTimeOutCountsFromTheLastRestore)
{
    // Every attempt to send logs its count of saved items.
    std::mutex lock;
    size_t attempts = 0;
    platform::Log::setSink([&](platform::LogLevel, const std::string& line) {
        std::lock_guard guard(lock);
        if (line.find("订单提交") != std::string::npos)
            ++attempts;
    });
    const auto attempted = [&] {
        std::lock_guard guard(lock);
        return attempts;
    };
    // A receipt in flight that the service does not answer: the flag stays set.
    m_peer.hold("POST", "/iospayNew.php");
    deliver(SKPaymentTransactionState::Purchased, kTier, "H1");
    ASSERT_TRUE(m_peer.waitForRequests(1, 5s));
    EXPECT_TRUE(manager().isLoading());

    manager().restoreTransactionObserver();  // t = 0
    advance(100s);
    manager().restoreTransactionObserver();  // t = 100: the time-out moves to 280
    const size_t before = attempted();
    advance(179s);                           // t = 279: the first time-out is gone
    EXPECT_EQ(attempted(), before);
    EXPECT_TRUE(manager().isLoading());
    advance(1s);                             // t = 280: the flag cleared, tried again
    EXPECT_EQ(attempted(), before + 1);
    advance(180s);
    EXPECT_EQ(attempted(), before + 1) << "one time-out only";
    m_peer.release("POST", "/iospayNew.php");
    ASSERT_TRUE(pump([&] { return !pending("H1") && !manager().isLoading(); }));
    platform::Log::setSink(nullptr);
}

TEST_F(LegacyPurchase, ItemsWithoutATierWaitAndTheNextOneGoes)
{
    // An item of the current manager's package: no tier here, never sent.
    deliver(SKPaymentTransactionState::Purchased, kPackage, "0-package");
    EXPECT_FALSE(manager().isLoading()) << "the flag is not left set";
    EXPECT_EQ(receipts(), 0u);
    deliver(SKPaymentTransactionState::Purchased, kTier, "1-tier");
    settleAfter(1);
    EXPECT_EQ(requestsTo("/iospayNew.php")[0].param("transaction_id"), "1-tier");
    // Not even recorded: a record this manager never sends would stay for good
    // (the current manager records and sends the package).
    EXPECT_FALSE(pending("0-package"));
    advance(5s);
    EXPECT_EQ(receipts(), 1u);
}

TEST_F(LegacyPurchase, AGuestSeesTheRecoveryAlert)
{
    m_user->isGuest = true;
    deliver(SKPaymentTransactionState::Purchased, kTier, "G1");
    ASSERT_EQ(ui::UIAlertView::visibleAlerts().size(), 1u);
    EXPECT_EQ(ui::UIAlertView::visibleAlerts()[0]->title(), "恢复订单提示");
    EXPECT_EQ(ui::UIAlertView::visibleAlerts()[0]->message(), VMInAppPurchaseManager::kGuestText);
    EXPECT_FALSE(manager().isLoading());
    EXPECT_TRUE(pending("G1"));
    // A logged-in user after a login: the stored receipt goes at once.
    m_user->isGuest = false;
    manager().restoreTransactionObserver();
    settleAfter(1);
    EXPECT_FALSE(pending("G1"));
}

TEST_F(LegacyPurchase, QueueUpdatesAndPurchases)
{
    platform::SKPaymentQueue::defaultQueue().deliverTransactions({});
    drain();
    deliver(SKPaymentTransactionState::Failed, kTier, "F1", platform::SKErrorPaymentCancelled);
    deliver(SKPaymentTransactionState::Failed, "com.unknown", "F2", platform::SKErrorClientInvalid);
    deliver(SKPaymentTransactionState::Failed, kTier, "F3", platform::SKErrorPaymentInvalid);
    deliver(SKPaymentTransactionState::Failed, kTier, "F4", platform::SKErrorPaymentNotAllowed);
    deliver(SKPaymentTransactionState::Failed, kTier, "F5", 99);
    const std::string tier = kTier;
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"failed nil 4", "failed " + tier + " 6 nil",
                                                          "failed nil 5 nil", "failed " + tier + " 7 nil",
                                                          "failed " + tier + " 8 nil", "failed " + tier + " 4 nil"}));

    // Buying needs the products, then a login.
    EXPECT_EQ(manager().addOnePurchase(kTier), 2);
    EXPECT_EQ(manager().getProductListInfo(), -1);
    drain();
    ASSERT_TRUE(pump([&] { return delegate->products.has_value(); }));
    EXPECT_EQ(delegate->products->size(), 5u) << "the tier list of the pay service";
    EXPECT_EQ(manager().getProductListInfoWithType(7), -1);
    EXPECT_EQ(manager().getProductListInfoWithType(5), -100);
    EXPECT_EQ(manager().inAppPurchaseProductList().size(), 2u);
    EXPECT_EQ(manager().getProductListInfoWithType(0), -1);
    VMWebClientManager::defaultWebClient().setCurrentUserItem(nullptr);
    EXPECT_EQ(manager().addOnePurchase(kTier), 3);
    logIn(1001);
    EXPECT_EQ(manager().addOnePurchase(kTier), -1);
    EXPECT_EQ(ReceiptFiles::localProductList()->at(kTier), "1001");
    ASSERT_EQ(platform::SKPaymentQueue::defaultQueue().addedPayments().size(), 1u);
}
