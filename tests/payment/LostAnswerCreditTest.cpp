// The pay centre credits a purchase and its answer is lost on the way: the
// screen hears the payment is safe and will be credited later. The retry
// hears "already processed": that is the credit arriving, and its buyer is
// told so once, at the buyer's own login if someone else is logged in by
// then. An "already processed" for a receipt whose credit this client heard
// before is no news.
#include "PaymentFixture.h"

#include "platform/NotificationCenter.h"
#include "platform/ui/ToastCenter.h"

#include <algorithm>
#include <atomic>

using namespace payment_test;

namespace {

class LostAnswerCredit : public CurrentPurchaseTest {
protected:
    static size_t toldCredited()
    {
        const auto& toasts = ui::ToastCenter::defaultCenter().history();
        return size_t(std::count(toasts.begin(), toasts.end(), XXInAppPurchseManager::kRecoveredCreditText));
    }

    // The pay centre as it is, except that the answer of its first try is lost.
    void loseFirstAnswer(peers::HttpPeerReply lost)
    {
        auto firstLost = std::make_shared<std::atomic<bool>>(true);
        m_peer.route("POST", kPayCentre,
                     [inner = serviceRoute(kPayCentre), firstLost, lost](const peers::HttpPeerRequest& r) {
                         auto reply = inner(r);
                         return firstLost->exchange(false) ? lost : reply;
                     });
    }

    void loginAs(int64_t id)
    {
        m_user = logIn(id);
        platform::NotificationCenter::defaultCenter().post(XXInAppPurchseManager::kUserLoggedInNotification);
    }

    static peers::HttpPeerReply unavailable()
    {
        return peers::HttpPeerReply::text("<html>503</html>", "text/html", 503);
    }
};

} // namespace

TEST_F(LostAnswerCredit, ACreditAfterALostAnswerIsToldToItsBuyerOnce)
{
    struct Row {
        const char* name;
        peers::HttpPeerReply lost;
    };
    peers::HttpPeerReply cut = peers::HttpPeerReply::text("{\"code\":1,\"msg\":\"充值成功\"}", "application/json");
    cut.failure = peers::HttpPeerFailure::MalformedBody;
    const Row rows[] = {
        {"credited, then answered 503", unavailable()},
        {"credited, then the answer cut off", cut},
    };
    launch();
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string id = "L" + std::to_string(++n);
        loseFirstAnswer(row.lost);
        const int64_t before = m_world->balance(kBuyerA);
        const size_t told = toldCredited();
        const size_t sent = requestsTo(kPayCentre).size();
        heard.calls.clear();
        buy(id);
        settleAfter(sent + 1);
        ASSERT_EQ(heard.calls.size(), 1u);
        EXPECT_EQ(heard.calls[0].second, XXInAppPurchseManager::kPaidNotYetCreditedText);
        EXPECT_EQ(toldCredited(), told);

        advance(current().retryDelay());
        ASSERT_TRUE(pump([&] { return current().records().count() == 0 && !current().isLoading(); }));
        EXPECT_EQ(requestsTo(kPayCentre).size(), sent + 2);
        EXPECT_EQ(toldCredited(), told + 1) << "the buyer was not told the credit arrived";
        EXPECT_EQ(heard.calls.size(), 1u);
        EXPECT_EQ(m_world->balance(kBuyerA), before + 8400);

        // Nothing more to tell, whatever comes after.
        advance(XXInAppPurchseManager::kLongestRetryDelay);
        relaunch();
        launch();
        pump([] { return false; }, std::chrono::milliseconds(50));
        EXPECT_EQ(toldCredited(), told + 1) << "told twice";
    }
}

// The retry's "already processed" comes while B is logged in: B hears
// nothing of A's money, and A hears of it at A's next login, once.
TEST_F(LostAnswerCredit, TheCreditIsToldToItsBuyerOnlyAtTheBuyersLogin)
{
    launch();
    loseFirstAnswer(unavailable());
    const int64_t balanceB = m_world->balance(kBuyerB);
    const size_t sent = requestsTo(kPayCentre).size();
    heard.calls.clear();
    buy("LA");
    settleAfter(sent + 1);
    ASSERT_EQ(heard.calls.size(), 1u);
    EXPECT_EQ(heard.calls[0].second, XXInAppPurchseManager::kPaidNotYetCreditedText);

    // The held retry posts nothing to the main loop: the peer is waited on.
    m_peer.hold("POST", kPayCentre);
    const size_t received = m_peer.requests().size();
    advance(current().retryDelay());
    ASSERT_TRUE(m_peer.waitForRequests(received + 1, std::chrono::seconds(10)));
    ASSERT_EQ(requestsTo(kPayCentre).size(), sent + 2);
    loginAs(kBuyerB);
    m_peer.release("POST", kPayCentre);
    ASSERT_TRUE(pump([&] { return current().records().count() == 0 && !current().isLoading(); }));
    pump([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(toldCredited(), 0u) << "B was told of A's credit";
    EXPECT_EQ(m_world->balance(kBuyerB), balanceB);

    loginAs(kBuyerA);
    ASSERT_TRUE(pump([&] { return toldCredited() > 0; })) << "A was not told the credit arrived";
    loginAs(kBuyerB);
    loginAs(kBuyerA);
    pump([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(toldCredited(), 1u) << "told twice";
    EXPECT_EQ(m_world->balance(kBuyerA), start + 8400);
}

// A receipt whose credit was heard at an earlier launch comes again (the
// store delivers it once more): "already processed" is what this client
// knew, and nothing is told.
TEST_F(LostAnswerCredit, AReceiptCreditedAtAnEarlierLaunchHasNothingToTell)
{
    launch();
    const size_t sent = requestsTo(kPayCentre).size();
    heard.calls.clear();
    buy("LS");
    settleAfter(sent + 1);
    ASSERT_EQ(heard.calls.size(), 1u);
    EXPECT_EQ(heard.calls[0].first, 1);

    relaunch();
    launch();
    deliver(platform::SKPaymentTransactionState::Purchased, kPackage, "LS");
    settleAfter(sent + 2);
    ASSERT_TRUE(pump([&] { return current().records().count() == 0 && !current().isLoading(); }));
    advance(XXInAppPurchseManager::kLongestRetryDelay);
    pump([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(requestsTo(kPayCentre).size(), sent + 2);
    EXPECT_EQ(toldCredited(), 0u) << "told of a credit the buyer heard of at the time";
    EXPECT_EQ(m_world->balance(kBuyerA), start + 8400);
}
