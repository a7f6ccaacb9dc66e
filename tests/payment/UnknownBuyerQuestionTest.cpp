// Receipts rescued with nothing left that names their buyer wait for a user's
// word. Every such receipt is asked about in turn, the question stays only
// while the user it asked is logged in, and an answer counts for that user
// alone, whoever is logged in when it comes.
#include "PaymentFixture.h"

#include "foundation/VMUitily.h"
#include "foundation/VMWebClientManager.h"
#include "model/VMCurrentUserItem.h"
#include "payment/ReceiptFiles.h"
#include "platform/AppHome.h"
#include "platform/KeyedArchive.h"
#include "platform/NotificationCenter.h"
#include "platform/storekit/SKPaymentQueue.h"
#include "platform/storekit/StoreFront.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIEvents.h"

#include <functional>
#include <set>

using namespace payment_test;

namespace {

constexpr int64_t kGuest = 3003;
constexpr size_t kNotMine = 0;
constexpr size_t kMine = 1;

class UnknownBuyerQuestion : public CurrentPurchaseTest {
protected:
    // A's purchases, made while the pay centre was down, left in a file cut
    // after its last receipt with the buyers file gone: nothing names their
    // buyer. The next launch has B logged in; the pay centre is up again.
    void plantReceiptsOfNoKnownBuyer(const std::vector<std::string>& ids)
    {
        logIn(kBuyerA);
        relaunch();
        launch();
        m_peer.fail("POST", kPayCentre, peers::HttpPeerFailure::ServerError);
        for (size_t i = 0; i < ids.size(); ++i) {
            buy(ids[i]);
            settleAfter(i + 1);
        }
        auto list = ReceiptFiles::localTransactionList();
        ASSERT_TRUE(list);
        ASSERT_TRUE(
            platform::KeyedArchiver::archiveRootObject(*list, platform::AppHome::documents() / "path_tansactionList"));
        cutAfterLastReceipt();
        VMUitily::defaultUitily().deleteFileAtDocmuent("path_productList");
        m_peer.fail("POST", kPayCentre, peers::HttpPeerFailure::None);
        countCredits();
        m_sentBefore = requestsTo(kPayCentre).size();
        m_user = logIn(kBuyerB);
        relaunch();
        launch();
        ASSERT_EQ(current().records().count(), ids.size()) << "the receipts are not waiting";
    }

    // A login as the login replies end it: the user in place, then the word.
    void loginAs(int64_t id, bool guest = false)
    {
        m_user = logIn(id);
        m_user->isGuest = guest;
        platform::NotificationCenter::defaultCenter().post(XXInAppPurchseManager::kUserLoggedInNotification);
        settle();
    }

    void settle()
    {
        pump([&] { return current().isLoading(); }, std::chrono::milliseconds(200));
        ASSERT_TRUE(pump([&] { return !current().isLoading(); }));
    }

    static std::shared_ptr<ui::UIAlertView> question()
    {
        for (const auto& alert : ui::UIAlertView::visibleAlerts())
            if (alert->message().find(XXInAppPurchseManager::kUnknownBuyerText) != std::string::npos)
                return alert;
        return nullptr;
    }

    std::vector<std::string> sentFor() const
    {
        std::vector<std::string> users;
        const auto sent = requestsTo(kPayCentre);
        for (size_t i = m_sentBefore; i < sent.size(); ++i)
            users.push_back(sent[i].param("user_id"));
        return users;
    }

    size_t m_sentBefore = 0;
};

} // namespace

// B says no to each receipt in turn; A says yes to each in turn, and both are
// credited to A.
TEST_F(UnknownBuyerQuestion, EveryReceiptIsAskedAboutInTurn)
{
    plantReceiptsOfNoKnownBuyer({"W1", "W2"});
    loginAs(kBuyerB);
    for (int asked = 1; asked <= 2; ++asked) {
        SCOPED_TRACE("B's answer " + std::to_string(asked));
        auto alert = question();
        ASSERT_TRUE(alert) << "B was not asked";
        ASSERT_TRUE(ui::UIEvents::answerAlert(kNotMine));
        settle();
    }
    EXPECT_FALSE(question()) << "asked a third time about two receipts";
    EXPECT_TRUE(sentFor().empty()) << "sent in B's name";

    const int64_t balanceA = m_world->balance(kBuyerA);
    loginAs(kBuyerA);
    for (int asked = 1; asked <= 2; ++asked) {
        SCOPED_TRACE("A's answer " + std::to_string(asked));
        auto alert = question();
        ASSERT_TRUE(alert) << "A was not asked";
        ASSERT_TRUE(ui::UIEvents::answerAlert(kMine));
        settle();
    }
    ASSERT_TRUE(pump([&] { return current().records().count() == 0 && !current().isLoading(); }));
    EXPECT_FALSE(question());
    EXPECT_EQ(credits(), (std::multiset<std::string>{"W1@1001", "W2@1001"}));
    EXPECT_EQ(m_world->balance(kBuyerA), balanceA + 2 * 8400);
}

// The question asked of A goes as soon as A is no longer logged in, however A
// went; whoever came instead is asked in their own name, a guest not at all.
TEST_F(UnknownBuyerQuestion, TheQuestionGoesWithTheUserItAsked)
{
    struct Row {
        const char* how;
        std::function<void()> leave;
        bool nextAsked;
    };
    const Row rows[] = {
        {"a guest logs in", [&] { loginAs(kGuest, true); }, false},
        {"B logs in", [&] { loginAs(kBuyerB); }, true},
        {"the login ends",
         [&] {
             m_user->ID = 0;
             platform::NotificationCenter::defaultCenter().post("LOGOUT_NOTIFICATION");
             settle();
         },
         false},
    };
    plantReceiptsOfNoKnownBuyer({"W1"});
    for (const auto& row : rows) {
        SCOPED_TRACE(row.how);
        loginAs(kBuyerA);
        auto askedA = question();
        ASSERT_TRUE(askedA) << "A was not asked";
        row.leave();
        EXPECT_FALSE(askedA->isVisible()) << "A's question is still up";
        auto next = question();
        EXPECT_EQ(next != nullptr, row.nextAsked);
        EXPECT_NE(next, askedA);
    }
    EXPECT_TRUE(sentFor().empty());
    EXPECT_TRUE(credits().empty());
}

// A's question is up when B takes the login (the word of B's login not yet
// come): A's "mine" tapped now counts for nobody, and B is asked in B's name.
TEST_F(UnknownBuyerQuestion, AnAnswerCountsOnlyForTheUserItAsked)
{
    plantReceiptsOfNoKnownBuyer({"W1"});
    loginAs(kBuyerA);
    auto askedA = question();
    ASSERT_TRUE(askedA);
    m_user = logIn(kBuyerB);
    ASSERT_TRUE(ui::UIEvents::answerAlert(kMine));
    settle();
    EXPECT_TRUE(sentFor().empty()) << "A's answer was counted for B";
    EXPECT_EQ(current().records().count(), 1u);
    auto askedB = question();
    ASSERT_TRUE(askedB) << "B was not asked in turn";
    EXPECT_NE(askedB, askedA);
    ASSERT_TRUE(ui::UIEvents::answerAlert(kNotMine));
    settle();

    loginAs(kBuyerA);
    ASSERT_TRUE(question());
    ASSERT_TRUE(ui::UIEvents::answerAlert(kMine));
    ASSERT_TRUE(pump([&] { return current().records().count() == 0 && !current().isLoading(); }));
    EXPECT_EQ(credits(), (std::multiset<std::string>{"W1@1001"}));
    EXPECT_EQ(sentFor(), (std::vector<std::string>{std::to_string(kBuyerA)}));
}
