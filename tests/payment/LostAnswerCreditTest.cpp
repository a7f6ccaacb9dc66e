// The pay centre credits a purchase and its answer is lost on the way: the
// screen hears the payment is safe and will be credited later. The retry
// hears "already processed": that is the credit arriving, and its buyer is
// told so once.
#include "PaymentFixture.h"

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
        {"credited, then answered 503", peers::HttpPeerReply::text("<html>503</html>", "text/html", 503)},
        {"credited, then the answer cut off", cut},
    };
    launch();
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string id = "L" + std::to_string(++n);
        // The first try is credited and its answer lost; later ones are answered.
        auto firstLost = std::make_shared<std::atomic<bool>>(true);
        m_peer.route("POST", kPayCentre,
                     [inner = serviceRoute(kPayCentre), firstLost, lost = row.lost](const peers::HttpPeerRequest& r) {
                         auto reply = inner(r);
                         return firstLost->exchange(false) ? lost : reply;
                     });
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
