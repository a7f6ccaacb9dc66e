// Paid purchases against the demo pay services when something fails on the
// way: the pay centre down, a reply lost after the credit, another user's
// receipt waiting on this device, a receipt file that cannot be written, the
// older service settling its own record while the pay centre still waits.
// In every row the balance ends at what was paid, each transaction credited
// once, and nothing is left pending that was credited.
#include "PaymentFixture.h"

#include "payment/ReceiptFiles.h"
#include "support/ChildCase.h"

#include "foundation/VMUitily.h"
#include "foundation/VMWebClientManager.h"
#include "model/VMCurrentUserItem.h"
#include "platform/AppHome.h"
#include "platform/MainLoop.h"
#include "platform/NotificationCenter.h"
#include "platform/storekit/SKPaymentQueue.h"
#include "platform/storekit/StoreFront.h"
#include "platform/ui/ToastCenter.h"
#include "web_api/ServerURL.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>

using namespace payment_test;
using platform::SKPaymentTransactionState;

namespace {

constexpr const char* kCentre = "/paycenter/applepay.html";

class ReceiptRecovery : public CurrentPurchaseTest {
protected:
    VMInAppPurchaseManager& legacy() { return VMInAppPurchaseManager::defaultManager(); }

    // The entries of the receipts file, of either class.
    size_t pendingInFile() const
    {
        auto list = ReceiptFiles::localTransactionList();
        return list ? list->size() : 0;
    }

    // How often the pay centre answered a credit for that transaction.
    size_t credits(const std::string& transactionId) const
    {
        const auto all = CurrentPurchaseTest::credits();
        return size_t(std::count_if(all.begin(), all.end(),
                                    [&](const std::string& credit) { return credit.starts_with(transactionId + "@"); }));
    }
    size_t creditCount() const { return CurrentPurchaseTest::credits().size(); }
};

} // namespace

TEST_F(ReceiptRecovery, PayCentreDownForTheFirstPurchaseThenUp)
{
    launch();
    countCredits();
    m_peer.fail("POST", kCentre, peers::HttpPeerFailure::ServerError);
    buy("D1");
    settleAfter(1);
    EXPECT_EQ(pendingInFile(), 1u);
    EXPECT_EQ(heard.calls.back().first, -1);

    m_peer.fail("POST", kCentre, peers::HttpPeerFailure::None);
    // The next purchase goes, and the one left behind goes after it.
    buy("D2");
    settleAfter(2);
    // Tried again after a wait, without any further purchase.
    advance(current().retryDelay());
    settleAfter(3);
    ASSERT_TRUE(pump([&] { return pendingInFile() == 0 && !current().isLoading(); }));
    EXPECT_EQ(m_world->balance(1001), start + 2 * 8400);
    EXPECT_EQ(credits("D1"), 1u);
    EXPECT_EQ(credits("D2"), 1u);
}

TEST_F(ReceiptRecovery, ReplyLostAfterTheCredit)
{
    launch();
    auto inner = serviceRoute(kCentre);
    auto answered = std::make_shared<std::atomic<int>>(0);
    m_peer.route("POST", kCentre, [answered, inner](const peers::HttpPeerRequest& r) {
        auto reply = inner(r);
        if ((*answered)++ == 0)
            return peers::HttpPeerReply::text("gateway lost it", "text/plain", 502);
        return reply;
    });
    buy("L1");
    settleAfter(1);
    EXPECT_EQ(pendingInFile(), 1u);
    EXPECT_EQ(m_world->balance(1001), start + 8400);

    // The back-off sends it again; already credited, it leaves the device.
    advance(current().retryDelay());
    settleAfter(2);
    EXPECT_EQ(pendingInFile(), 0u);
    EXPECT_EQ(m_world->balance(1001), start + 8400);
    // Nothing more goes.
    advance(XXInAppPurchseManager::kLongestRetryDelay);
    pump([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(requestsTo(kCentre).size(), 2u);
}

TEST_F(ReceiptRecovery, AnotherUsersPendingReceiptWaitsForThatUser)
{
    // User 2002 bought here last; a restored transaction carries that buyer.
    ReceiptFiles::recodeProductAtDocuments(kPackage, "2002");
    current().reloadForTesting();
    launch();
    countCredits();
    deliver(SKPaymentTransactionState::Restored, kPackage, "O1");
    pump([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_TRUE(requestsTo(kCentre).empty()) << "never sent in another user's name";

    // The logged-in user's purchases go past it, one after the other.
    buy("M1", 42);
    buy("M2");
    settleAfter(2);
    for (const auto& r : requestsTo(kCentre))
        EXPECT_EQ(r.param("user_id"), "1001");
    EXPECT_EQ(m_world->balance(1001), start + 2 * 8400);
    EXPECT_EQ(pendingInFile(), 1u);

    // At that user's login it goes in that user's name.
    const int64_t before = m_world->balance(2002);
    logIn(2002);
    platform::NotificationCenter::defaultCenter().post(XXInAppPurchseManager::kUserLoggedInNotification);
    settleAfter(3);
    auto sent = requestsTo(kCentre);
    EXPECT_EQ(sent[2].param("user_id"), "2002");
    EXPECT_EQ(sent[2].param("transaction_id"), "O1");
    EXPECT_EQ(m_world->balance(2002), before + 8400);
    EXPECT_EQ(pendingInFile(), 0u);
    EXPECT_EQ(creditCount(), 3u);
}

TEST_F(ReceiptRecovery, EachReceiptCarriesItsOwnRoomWhenSentAgain)
{
    launch();
    m_peer.fail("POST", kCentre, peers::HttpPeerFailure::ServerError);
    buy("R1", 42);
    settleAfter(1);
    m_peer.fail("POST", kCentre, peers::HttpPeerFailure::None);
    // A restart, then a purchase in another room.
    current().reloadForTesting();
    m_peer.hold("POST", kCentre);
    launch();
    ASSERT_TRUE(m_peer.waitForRequests(2, std::chrono::seconds(5)));
    m_peer.release("POST", kCentre);
    settleAfter(2);
    buy("R2", 77);
    settleAfter(3);
    auto sent = requestsTo(kCentre);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1].param("transaction_id"), "R1");
    EXPECT_EQ(sent[1].param("hall_id"), "42");
    EXPECT_EQ(sent[2].param("hall_id"), "77");
    EXPECT_EQ(m_world->balance(1001), start + 2 * 8400);
}

TEST_F(ReceiptRecovery, UnwritableReceiptFileLeavesTheTransactionUnfinished)
{
    launch();
    // A directory where the file goes: no write can replace it.
    struct Blocked {
        std::filesystem::path file = platform::AppHome::documents() / "path_tansactionList";
        Blocked() { std::filesystem::create_directories(file / "blocked"); }
        ~Blocked() { std::filesystem::remove_all(file); }
    } blocked;
    m_peer.hold("POST", kCentre);
    buy("U1");
    EXPECT_TRUE(platform::SKPaymentQueue::defaultQueue().finishedTransactions().empty());
    ASSERT_FALSE(heard.calls.empty());
    EXPECT_EQ(heard.calls.back().second, XXInAppPurchseManager::kNotRecordedText) << "the buying screen hears it";
    // Still verified from memory; finished once the pay centre has credited it.
    ASSERT_TRUE(m_peer.waitForRequests(1, std::chrono::seconds(5)));
    EXPECT_TRUE(platform::SKPaymentQueue::defaultQueue().finishedTransactions().empty());
    m_peer.release("POST", kCentre);
    settleAfter(1);
    ASSERT_EQ(platform::SKPaymentQueue::defaultQueue().finishedTransactions().size(), 1u);
    EXPECT_EQ(m_world->balance(1001), start + 8400);
}

TEST_F(ReceiptRecovery, OlderServiceRefusalLeavesThePayCentresRecord)
{
    ReceiptFiles::recodeProductAtDocuments(kTier, "1001");
    current().reloadForTesting();
    legacy().reloadForTesting(false);
    current().addTransactionObserver();
    legacy().addTransactionObserver();
    countCredits();
    m_peer.hold("POST", kCentre);
    m_world->scriptReceiptVerdicts({{"fail", 8, "凭证无效"}});
    deliver(SKPaymentTransactionState::Purchased, kTier, "E1");
    ASSERT_TRUE(pump([&] { return requestsTo("/iospayNew.php").size() == 1 && !legacy().isLoading(); }));
    EXPECT_EQ(legacy().records().count(), 0u);
    // The pay centre's record is still in the file, whatever the older service said.
    auto list = ReceiptFiles::localTransactionList();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ(list->begin()->second->className(), "XXInAppPurchaseTransactionItem");

    // The process ends before the pay centre's answer arrives; at the next
    // launch the receipt goes again and is credited once.
    current().reloadForTesting();
    legacy().reloadForTesting(false);
    m_peer.release("POST", kCentre);
    current().addTransactionObserver();
    ASSERT_TRUE(pump([&] { return requestsTo(kCentre).size() == 2 && !current().isLoading(); }));
    EXPECT_EQ(pendingInFile(), 0u);
    EXPECT_EQ(m_world->balance(1001), start + peers::ServiceWorld::productCredit(kTier));
    EXPECT_EQ(credits("E1"), 1u);
}

// ---- A process killed between the payment and the verification ----------------

namespace {

constexpr const char* kChildCase = "ReceiptRecoveryChild.DISABLED_BuysOrLaunches";

} // namespace

// The child: the app's purchase path in a process of its own, on the home
// and the pay services the parent gives. "buy" pays for a package and waits
// to be killed; "launch" starts as the app does and ends once nothing is pending.
TEST(ReceiptRecoveryChild, DISABLED_BuysOrLaunches)
{
    const std::string mode = childEnv("VELMORA_PAY_MODE");
    ASSERT_FALSE(mode.empty()) << "run by ReceiptRecovery.KilledBetweenPaymentAndVerification";
    setUpPurchaseChild();
    auto& loop = platform::MainLoop::main();

    auto& manager = XXInAppPurchseManager::defaultManager();
    manager.addTransactionObserver();
    if (mode == "buy") {
        ASSERT_TRUE(loadPackagesInChild(manager, std::chrono::seconds(10)));
        Heard heard;
        manager.addOnePurchase(PaymentTest::kPackage, 0, heard.block());
        loop.runUntil([] { return false; }, std::chrono::seconds(60));
        FAIL() << "not killed";
    }
    ASSERT_TRUE(loop.runUntil([&] { return manager.records().count() == 0 && !manager.isLoading(); },
                              std::chrono::seconds(20)));
}

TEST_F(ReceiptRecovery, KilledBetweenPaymentAndVerification)
{
    const std::string home = (platform::AppHome::tmp() / "killed-purchase").string();
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
    // The verification is on its way and not yet taken in when the process dies.
    m_peer.route("POST", kCentre, peers::jsonReply({{"code", -1}, {"msg", "not taken in"}}));
    m_peer.fail("POST", kCentre, peers::HttpPeerFailure::Timeout);
    const std::vector<std::string> common = {"VELMORA_PAY_HOME=" + home, "VELMORA_PAY_URL=" + m_peer.url("/")};
    auto buy = common;
    buy.push_back("VELMORA_PAY_MODE=buy");
    const pid_t buyer = test_support::spawnCaseInChild(kChildCase, buy);
    ASSERT_GT(buyer, 0);
    const bool sent = m_peer.waitForRequests(1, std::chrono::seconds(30));
    ::kill(buyer, SIGKILL);
    int status = 0;
    ::waitpid(buyer, &status, 0);
    ASSERT_TRUE(sent) << "the child never sent its receipt";
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(m_world->balance(1001), start);

    // A restart: the receipt is verified at launch, with no purchase, once.
    m_peer.fail("POST", kCentre, peers::HttpPeerFailure::None);
    countCredits();
    auto launch = common;
    launch.push_back("VELMORA_PAY_MODE=launch");
    const auto args = test_support::childCaseArgs(kChildCase);
    EXPECT_EQ(test_support::runProgram(args, launch), 0);
    EXPECT_EQ(m_world->balance(1001), start + 8400);
    EXPECT_EQ(requestsTo(kCentre).size(), 2u);
    EXPECT_EQ(creditCount(), 1u);
    // A second restart sends nothing more.
    EXPECT_EQ(test_support::runProgram(args, launch), 0);
    EXPECT_EQ(requestsTo(kCentre).size(), 2u);
    EXPECT_EQ(m_world->balance(1001), start + 8400);
    std::filesystem::remove_all(home);
}
