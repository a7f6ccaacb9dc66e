// A receipt rescued with nothing left that names its buyer goes in nobody's
// name, however the store and the disk are timed: the store may still hold
// the purchase unfinished when the app is closed (its receipt's sync not yet
// heard) and deliver it again at a launch with another user logged in, or
// deliver it again later, naming no buyer either time.
#include "RecordSyncFixture.h"

#include "foundation/VMUitily.h"
#include "model/VMCurrentUserItem.h"
#include "payment/ReceiptFiles.h"
#include "platform/AppHome.h"
#include "platform/KeyedArchive.h"
#include "platform/NotificationCenter.h"
#include "platform/RecordFile.h"
#include "platform/storekit/SKPaymentQueue.h"
#include "platform/storekit/StoreFront.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIEvents.h"

#include <set>

using namespace payment_test;

namespace {

class UnknownBuyerTiming : public RecordSyncTest {
protected:
    static constexpr size_t kNotMine = 0;
    static constexpr size_t kMine = 1;

    void loginAs(int64_t id)
    {
        m_user = logIn(id);
        platform::NotificationCenter::defaultCenter().post(XXInAppPurchseManager::kUserLoggedInNotification);
        settle();
    }

    void settle()
    {
        pump([&] { return current().isLoading(); }, std::chrono::milliseconds(200));
        ASSERT_TRUE(pump([&] { return !current().isLoading(); }));
    }

    std::vector<std::string> sentFor(size_t first) const
    {
        std::vector<std::string> users;
        const auto sent = requestsTo(kPayCentre);
        for (size_t i = first; i < sent.size(); ++i)
            users.push_back(sent[i].param("transaction_id") + "@" + sent[i].param("user_id"));
        return users;
    }
};

} // namespace

TEST_F(UnknownBuyerTiming, ARescuedReceiptIsNeverSentInTheLoggedInUsersName)
{
    enum class Timing { SyncHeldPastTheClose, DeliveredAgainLater };
    struct Row {
        const char* name;
        Timing timing;
    };
    const Row rows[] = {
        // The store still holds the purchase when the app goes, and delivers
        // it again at the launch where B is logged in.
        {"the receipt's sync held until the app was closed", Timing::SyncHeldPastTheClose},
        // The store finished it, and delivers it again while B is logged in.
        {"the store delivers it again later", Timing::DeliveredAgainLater},
    };
    int round = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string id = "N" + std::to_string(++round);
        auto& uitily = VMUitily::defaultUitily();
        uitily.deleteFileAtDocmuent("path_tansactionList");
        m_user = logIn(kBuyerA);
        relaunch();
        launch();
        m_peer.fail("POST", kPayCentre, peers::HttpPeerFailure::ServerError);
        SyncGate syncs;
        if (row.timing == Timing::SyncHeldPastTheClose)
            syncs.install();
        const size_t before = requestsTo(kPayCentre).size();
        buy(id);
        settleAfter(before + 1);
        if (row.timing == Timing::DeliveredAgainLater) {
            ASSERT_TRUE(pump([&] { return finished(id); }));
        }

        // The file cut after its last receipt, in the older form whose index
        // goes with its end, and the buyers file gone: nothing names A.
        auto list = ReceiptFiles::localTransactionList();
        ASSERT_TRUE(list);
        ASSERT_TRUE(platform::KeyedArchiver::archiveRootObject(*list, platform::AppHome::documents() / "path_tansactionList"));
        cutAfterLastReceipt();
        uitily.deleteFileAtDocmuent("path_productList");

        // The sync comes back once the app is gone: nobody hears it.
        syncs.open();
        m_peer.fail("POST", kPayCentre, peers::HttpPeerFailure::None);
        countCredits();
        const int64_t balanceA = m_world->balance(kBuyerA);
        const int64_t balanceB = m_world->balance(kBuyerB);
        const size_t first = requestsTo(kPayCentre).size();
        m_user = logIn(kBuyerB);
        relaunch();
        platform::records::setSyncHookForTesting({});
        EXPECT_EQ(storeHolds(id), row.timing == Timing::SyncHeldPastTheClose);
        launch();
        loginAs(kBuyerB);
        if (row.timing == Timing::DeliveredAgainLater) {
            deliver(platform::SKPaymentTransactionState::Purchased, kPackage, id);
            settle();
        }
        EXPECT_TRUE(sentFor(first).empty()) << "sent in B's name";
        EXPECT_EQ(m_world->balance(kBuyerB), balanceB) << "B was credited A's receipt";
        ASSERT_EQ(current().records().count(), 1u) << "the receipt is not waiting";
        ASSERT_TRUE(buyerQuestion()) << "B was not asked";
        ASSERT_TRUE(ui::UIEvents::answerAlert(kNotMine));
        settle();
        // Delivered again after B said no: still not B's.
        deliver(platform::SKPaymentTransactionState::Purchased, kPackage, id);
        settle();
        advance(XXInAppPurchseManager::kLongestRetryDelay);
        settle();
        EXPECT_TRUE(sentFor(first).empty()) << "sent in B's name after B said no";

        // A's word: credited to A, once.
        loginAs(kBuyerA);
        ASSERT_TRUE(buyerQuestion()) << "A was not asked";
        ASSERT_TRUE(ui::UIEvents::answerAlert(kMine));
        ASSERT_TRUE(pump([&] { return current().records().count() == 0 && !current().isLoading(); }));
        EXPECT_EQ(sentFor(first), (std::vector<std::string>{id + "@" + std::to_string(kBuyerA)}));
        EXPECT_EQ(credits(), (std::multiset<std::string>{id + "@" + std::to_string(kBuyerA)}));
        EXPECT_EQ(m_world->balance(kBuyerA), balanceA + 8400);
        EXPECT_EQ(m_world->balance(kBuyerB), balanceB);
        ASSERT_TRUE(pump([&] { return !storeHolds(id); }));
        forgetCredits();
    }
}
