// Receipts against what can go wrong outside one well-behaved process: a pay
// centre answering a code that is not an integer, a damaged receipt file set
// aside by a launch that was killed before it wrote the receipts back, a cut
// file whose receipts must still go to the user who paid, and two processes
// buying on one app home at once (one of them killed as the store reports its
// purchase). Every paid receipt ends credited once, to its buyer.
#include "PaymentFixture.h"

#include "payment/ReceiptFiles.h"
#include "support/ChildCase.h"

#include "foundation/VMUitily.h"
#include "foundation/VMWebClientManager.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMInAppPurchaseTransactionItem.h"
#include "platform/AppHome.h"
#include "platform/Files.h"
#include "platform/KeyedArchive.h"
#include "platform/MainLoop.h"
#include "platform/NotificationCenter.h"
#include "platform/storekit/SKPaymentQueue.h"
#include "platform/storekit/StoreFront.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIEvents.h"
#include "support/ScreenReading.h"
#include "web_api/ServerURL.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <set>

using namespace payment_test;
using platform::SKPaymentTransactionState;

namespace {

constexpr const char* kSafetyCentre = "/paycenter/applepay.html";

class ReceiptSafety : public CurrentPurchaseTest {
protected:
    std::set<std::string> pendingIds() const
    {
        std::set<std::string> ids;
        if (auto list = ReceiptFiles::localTransactionList())
            for (const auto& [key, object] : *list)
                if (auto item = std::dynamic_pointer_cast<VMStoredTransactionItem>(object))
                    ids.insert(item->transactionID());
        return ids;
    }
};

} // namespace

// A code that is not a JSON integer is no verdict: the receipt stays on file
// and is credited, once, at the next good answer.
TEST_F(ReceiptSafety, AMoneyCodeThatIsNotAnIntegerKeepsTheReceipt)
{
    struct Row {
        const char* reply;
        const char* why;
    };
    const Row rows[] = {
        {R"j({"code":true,"msg":"ok"})j", "a flag read leniently is 1: the receipt would be dropped as credited"},
        {R"j({"code":1.9,"msg":"ok"})j", "a real cut toward zero is 1"},
        {R"j({"code":"1 (queued)","msg":"ok"})j", "a text's leading integer is 1"},
        {R"j({"code":"-202x","msg":"ok"})j", "read as -202, already processed: dropped with nothing credited"},
        {R"j({"code":0,"code":1,"msg":"ok"})j", "the parser keeps the last of a repeated key: read as 1"},
        {R"j({"code":-1,"code":1,"msg":"ok"})j", "a refusal followed by a success is no verdict either"},
    };
    launch();
    countCredits();
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        const std::string id = "G" + std::to_string(++n);
        m_peer.route("POST", kSafetyCentre, [reply = std::string(row.reply)](const peers::HttpPeerRequest&) {
            return peers::HttpPeerReply::text(reply, "application/json");
        });
        const size_t sent = requestsTo(kSafetyCentre).size();
        const int64_t before = m_world->balance(kBuyerA);
        buy(id);
        settleAfter(sent + 1);
        EXPECT_TRUE(pendingIds().contains(id)) << "the receipt left the device";
        ASSERT_FALSE(heard.calls.empty());
        EXPECT_NE(heard.calls.back().first, 1) << "the screen was told it was credited";
        EXPECT_EQ(m_world->balance(kBuyerA), before);

        // The next good answer credits it.
        countCredits();
        advance(current().retryDelay());
        ASSERT_TRUE(pump([&] { return !pendingIds().contains(id) && !current().isLoading(); }));
        EXPECT_EQ(credits().count(id + "@1001"), 1u);
        EXPECT_EQ(m_world->balance(kBuyerA), before + 8400);
    }
}

// A launch finds the receipts file damaged, sets it aside and is killed
// before the receipts it still holds are written back (here: the write
// fails, and the process goes without having sent anything). The next
// launches read the copy set aside again: every receipt is credited, once.
TEST_F(ReceiptSafety, ADamagedFileSetAsideIsReadAgainAfterAKill)
{
    launch();
    m_peer.fail("POST", kSafetyCentre, peers::HttpPeerFailure::ServerError);
    for (int i = 1; i <= 3; ++i) {
        buy("K" + std::to_string(i));
        settleAfter(size_t(i));
    }
    cutAfterLastReceipt();

    // The launch that is killed: the file is set aside, nothing written back.
    platform::files::setWriteFaultForTesting(platform::files::WriteFault::ReadOnly, "path_tansactionList");
    relaunch();
    EXPECT_FALSE(platform::files::exists(platform::AppHome::documents() / "path_tansactionList"));
    platform::files::setWriteFaultForTesting(platform::files::WriteFault::None);

    // Two launches after it, the pay centre up.
    m_peer.fail("POST", kSafetyCentre, peers::HttpPeerFailure::None);
    countCredits();
    for (int launchNumber = 0; launchNumber < 2; ++launchNumber) {
        relaunch();
        launch();
        ASSERT_TRUE(pump([&] { return current().records().count() == 0 && !current().isLoading(); }))
            << current().records().count() << " left at launch " << launchNumber;
    }
    EXPECT_EQ(credits(), (std::multiset<std::string>{"K1@1001", "K2@1001", "K3@1001"}));
    EXPECT_EQ(m_world->balance(kBuyerA), start + 3 * 8400);
    EXPECT_TRUE(pendingIds().empty());
}

// A's receipts wait (the pay centre down) when their file is cut; B logs in
// first at the next launch, then A. Each surviving receipt goes in A's name,
// whatever form the file was in (an older build's archive among them).
TEST_F(ReceiptSafety, ARescuedReceiptGoesToItsBuyerNotToWhoeverLogsInFirst)
{
    struct Row {
        const char* name;
        bool olderBuild;
    };
    const Row rows[] = {
        // Written by this build: each entry carries its buyer.
        {"this build's file", false},
        // An older build's archive: its index is lost with its end, and the
        // buyer must come from the buyers file.
        {"an older build's archive", true},
    };
    int round = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ++round;
        logIn(kBuyerA);
        relaunch();
        launch();
        m_peer.fail("POST", kSafetyCentre, peers::HttpPeerFailure::ServerError);
        const size_t before = requestsTo(kSafetyCentre).size();
        std::vector<std::string> ids;
        for (int i = 1; i <= 3; ++i) {
            ids.push_back("C" + std::to_string(round) + "-" + std::to_string(i));
            buy(ids.back());
            settleAfter(before + size_t(i));
        }
        if (row.olderBuild) {
            auto list = ReceiptFiles::localTransactionList();
            ASSERT_TRUE(list);
            ASSERT_TRUE(platform::KeyedArchiver::archiveRootObject(
                *list, platform::AppHome::documents() / "path_tansactionList"));
        }
        cutAfterLastReceipt();

        m_peer.fail("POST", kSafetyCentre, peers::HttpPeerFailure::None);
        countCredits();
        const int64_t balanceB = m_world->balance(kBuyerB);
        const int64_t balanceA = m_world->balance(kBuyerA);
        m_user = logIn(kBuyerB);
        relaunch();
        launch();
        platform::NotificationCenter::defaultCenter().post(XXInAppPurchseManager::kUserLoggedInNotification);
        pump([&] { return current().isLoading(); }, std::chrono::milliseconds(200));
        ASSERT_TRUE(pump([&] { return !current().isLoading(); }));
        EXPECT_EQ(m_world->balance(kBuyerB), balanceB) << "B was credited A's receipt";

        m_user = logIn(kBuyerA);
        platform::NotificationCenter::defaultCenter().post(XXInAppPurchseManager::kUserLoggedInNotification);
        ASSERT_TRUE(pump([&] { return current().records().count() == 0 && !current().isLoading(); }))
            << current().records().count() << " left";
        std::multiset<std::string> expected;
        for (const auto& id : ids)
            expected.insert(id + "@1001");
        EXPECT_EQ(credits(), expected);
        EXPECT_EQ(m_world->balance(kBuyerA), balanceA + 3 * 8400);
        EXPECT_EQ(m_world->balance(kBuyerB), balanceB);
        forgetCredits();
    }
}

// A's receipt survives a cut file with nothing left that names its buyer: no
// whole entry, no buyers file, the store's transaction finished. It goes in
// nobody's name by itself: each logged-in user is asked whether it is theirs
// (a guest to log in), B says no and is not credited, A says yes and is, and
// A's word outlives a launch whose send failed.
TEST_F(ReceiptSafety, ARescuedReceiptWithNoKnownBuyerWaitsForItsBuyersWord)
{
    const auto claimAlert = [] {
        for (const auto& alert : ui::UIAlertView::visibleAlerts())
            if (alert->message().find(XXInAppPurchseManager::kUnknownBuyerText) != std::string::npos)
                return alert;
        return std::shared_ptr<ui::UIAlertView>();
    };
    const auto loginAs = [&](int64_t id, bool guest = false) {
        m_user = logIn(id);
        m_user->isGuest = guest;
        platform::NotificationCenter::defaultCenter().post(XXInAppPurchseManager::kUserLoggedInNotification);
        pump([&] { return current().isLoading(); }, std::chrono::milliseconds(200));
        ASSERT_TRUE(pump([&] { return !current().isLoading(); }));
    };

    logIn(kBuyerA);
    relaunch();
    launch();
    m_peer.fail("POST", kSafetyCentre, peers::HttpPeerFailure::ServerError);
    buy("U1");
    settleAfter(1);
    auto list = ReceiptFiles::localTransactionList();
    ASSERT_TRUE(list);
    ASSERT_TRUE(platform::KeyedArchiver::archiveRootObject(*list, platform::AppHome::documents() / "path_tansactionList"));
    cutAfterLastReceipt();
    VMUitily::defaultUitily().deleteFileAtDocmuent("path_productList");

    m_peer.fail("POST", kSafetyCentre, peers::HttpPeerFailure::None);
    countCredits();
    const int64_t balanceA = m_world->balance(kBuyerA);
    const int64_t balanceB = m_world->balance(kBuyerB);
    const size_t sentBefore = requestsTo(kSafetyCentre).size();
    m_user = logIn(kBuyerB);
    relaunch();
    launch();
    loginAs(kBuyerB);
    EXPECT_EQ(requestsTo(kSafetyCentre).size(), sentBefore) << "sent in B's name";
    EXPECT_EQ(m_world->balance(kBuyerB), balanceB) << "B was credited A's receipt";
    ASSERT_EQ(current().records().count(), 1u) << "the receipt is not waiting";
    auto asked = claimAlert();
    ASSERT_TRUE(asked) << "B was not asked";
    EXPECT_NE(asked->message().find("8400"), std::string::npos) << asked->message();
    test_support::snapshotPng(*asked->window(), VELMORA_TEST_BINARY_DIR, "payment-snapshots", "unknown-buyer-question");
    ASSERT_TRUE(ui::UIEvents::answerAlert(asked->cancelButtonIndex()));
    // B's no holds for B: asked once, not again at each round.
    loginAs(kBuyerB);
    advance(XXInAppPurchseManager::kLongestRetryDelay);
    EXPECT_FALSE(claimAlert());

    // A guest cannot say; it is asked to log in as the buyer.
    loginAs(3003, true);
    EXPECT_FALSE(claimAlert());
    const auto toasts = test_support::settledToasts();
    EXPECT_NE(std::find(toasts.begin(), toasts.end(), XXInAppPurchseManager::kGuestText), toasts.end());

    // A says yes while the pay centre is down: the word is kept through a launch.
    m_peer.fail("POST", kSafetyCentre, peers::HttpPeerFailure::ServerError);
    loginAs(kBuyerA);
    asked = claimAlert();
    ASSERT_TRUE(asked) << "A was not asked";
    ASSERT_TRUE(ui::UIEvents::answerAlert(1));
    ASSERT_TRUE(pump([&] { return requestsTo(kSafetyCentre).size() > sentBefore && !current().isLoading(); }));
    EXPECT_EQ(requestsTo(kSafetyCentre).back().param("user_id"), std::to_string(kBuyerA));

    m_peer.fail("POST", kSafetyCentre, peers::HttpPeerFailure::None);
    m_user = logIn(kBuyerB);
    relaunch();
    launch();
    loginAs(kBuyerB);
    EXPECT_FALSE(claimAlert()) << "asked again about a receipt its buyer claimed";
    EXPECT_EQ(m_world->balance(kBuyerB), balanceB);
    loginAs(kBuyerA);
    EXPECT_FALSE(claimAlert());
    ASSERT_TRUE(pump([&] { return current().records().count() == 0 && !current().isLoading(); }));
    EXPECT_EQ(credits(), (std::multiset<std::string>{"U1@1001"}));
    EXPECT_EQ(m_world->balance(kBuyerA), balanceA + 8400);
    EXPECT_EQ(m_world->balance(kBuyerB), balanceB);
}

// The older manager's own entry of such a receipt waits alike: neither
// manager sends it until the user says it is theirs, then both send it in
// that user's name (the pay services credit it once).
TEST_F(ReceiptSafety, TheOlderManagersEntryOfNoKnownBuyerWaitsForTheSameWord)
{
    auto item = std::make_shared<VMInAppPurchaseTransactionItem>();
    item->setTransactionID("R1");
    item->setTheproductIdentifier(kTier);
    item->setTransactionReciept(platform::SKPaymentTransaction::receiptFor(kTier, "R1", 1));
    item->setBuyerUnknown(true);
    ASSERT_TRUE(ReceiptFiles::changeTransactionsAtDocuments(
        {{std::string("R1") + VMInAppPurchaseManager::kOwnKeySuffix, item}}, {}));
    auto& older = VMInAppPurchaseManager::defaultManager();
    relaunch();
    launch();
    older.addTransactionObserver();
    older.restoreTransactionObserver();
    EXPECT_FALSE(older.isLoading()) << "the older manager sent it in the logged-in user's name";
    pump([&] { return !requestsTo("/iospayNew.php").empty(); }, std::chrono::milliseconds(300));
    EXPECT_TRUE(requestsTo("/iospayNew.php").empty());
    EXPECT_TRUE(requestsTo(kSafetyCentre).empty());
    ASSERT_EQ(ui::UIAlertView::visibleAlerts().size(), 1u);
    EXPECT_NE(ui::UIAlertView::visibleAlerts()[0]->message().find(XXInAppPurchseManager::kUnknownBuyerText),
              std::string::npos);

    ASSERT_TRUE(ui::UIEvents::answerAlert(1));
    ASSERT_TRUE(pump([&] { return current().records().count() == 0 && !current().isLoading(); }));
    older.restoreTransactionObserver();
    ASSERT_TRUE(pump([&] { return !requestsTo("/iospayNew.php").empty() && !older.isLoading(); }));
    EXPECT_EQ(requestsTo(kSafetyCentre).at(0).param("user_id"), std::to_string(kBuyerA));
    EXPECT_EQ(requestsTo("/iospayNew.php").at(0).param("userid"), std::to_string(kBuyerA));
    EXPECT_TRUE(pendingIds().empty());
}

// ---- Two processes on one app home --------------------------------------------

namespace {

constexpr const char* kBuyerCase = "ReceiptSafetyChild.DISABLED_BuysOrLaunches";

// Kills its own process when the store reports its purchase numbered `at`
// (counting from 1), before anything else hears of it. Counting starts once
// the launch's report is heard: that one may hold the other process's
// purchases not yet finished.
struct KillAtPurchase : platform::SKPaymentTransactionObserver {
    int at = 0;
    int seen = 0;
    void paymentQueue(platform::SKPaymentQueue&, const std::vector<platform::SKPaymentTransactionPtr>& list) override
    {
        for (const auto& t : list)
            if (t->transactionState == SKPaymentTransactionState::Purchased && ++seen == at)
                ::raise(SIGKILL);
    }
};

} // namespace

// The child: the app's purchase path in a process of its own, on the home and
// pay centre the parent gives, without the program's home lock (as a tool or
// an older build would share the home). "buy" pays for VELMORA_PAY_COUNT
// packages one after the other (killed as the store reports the one numbered
// VELMORA_PAY_KILL_AT, when set); "launch" starts as the app does and ends once
// nothing is pending; "first-id" has the store give one identifier.
TEST(ReceiptSafetyChild, DISABLED_BuysOrLaunches)
{
    const std::string mode = childEnv("VELMORA_PAY_MODE");
    ASSERT_FALSE(mode.empty()) << "run by ReceiptSafety.TwoProcessesOnOneHomeBuyingAtOnce";
    setUpPurchaseChild();
    auto& loop = platform::MainLoop::main();
    auto& store = platform::StoreFront::shared();
    if (mode == "first-id") {
        EXPECT_FALSE(store.nextTransactionIdentifier().empty());
        return;
    }
    store.setAutomaticPurchases(true);

    KillAtPurchase killer;
    killer.at = std::atoi(childEnv("VELMORA_PAY_KILL_AT").c_str());
    if (killer.at > 0)
        platform::SKPaymentQueue::defaultQueue().addTransactionObserver(&killer);
    auto& manager = XXInAppPurchseManager::defaultManager();
    manager.addTransactionObserver();
    if (mode == "buy") {
        ASSERT_TRUE(loadPackagesInChild(manager, std::chrono::seconds(30)));
        loop.drain();
        killer.seen = 0;
        const int count = std::atoi(childEnv("VELMORA_PAY_COUNT").c_str());
        for (int i = 0; i < count; ++i) {
            Heard bought;
            manager.addOnePurchase(PaymentTest::kPackage, 0, bought.block());
            ASSERT_TRUE(loop.runUntil([&] { return !bought.calls.empty() && !manager.isLoading(); },
                                      std::chrono::seconds(30)))
                << "purchase " << i;
        }
        return;
    }
    ASSERT_TRUE(loop.runUntil([&] { return manager.records().count() == 0 && !manager.isLoading(); },
                              std::chrono::seconds(60)))
        << manager.records().count() << " left";
}

TEST_F(ReceiptSafety, TwoProcessesOnOneHomeBuyingAtOnce)
{
    const std::string home = (platform::AppHome::tmp() / "shared-home").string();
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
    countCredits();
    const auto args = test_support::childCaseArgs(kBuyerCase);
    const std::vector<std::string> common = {"VELMORA_PAY_HOME=" + home, "VELMORA_PAY_URL=" + m_peer.url("/")};
    auto with = [&](std::vector<std::string> extra) {
        extra.insert(extra.end(), common.begin(), common.end());
        return extra;
    };
    // The store has given identifiers on this home before: both processes
    // find the same last one.
    ASSERT_EQ(test_support::runProgram(args, with({"VELMORA_PAY_MODE=first-id"})), 0);

    // Both buy 20 packages at once with the pay centre down; the second is
    // killed as the store reports its last purchase, before it is recorded.
    m_peer.fail("POST", kSafetyCentre, peers::HttpPeerFailure::ServerError);
    const auto timeout = std::chrono::seconds(180);
    auto first = std::async(std::launch::async, [&] {
        return test_support::runProgram(args, with({"VELMORA_PAY_MODE=buy", "VELMORA_PAY_COUNT=20"}), timeout);
    });
    auto second = std::async(std::launch::async, [&] {
        return test_support::runProgram(
            args, with({"VELMORA_PAY_MODE=buy", "VELMORA_PAY_COUNT=20", "VELMORA_PAY_KILL_AT=20"}), timeout);
    });
    EXPECT_EQ(first.get(), 0);
    EXPECT_EQ(second.get(), -1) << "the second was to be killed";
    EXPECT_EQ(m_world->balance(kBuyerA), start);
    // Each payment the store took carries its own identifier: the 39 heard,
    // and the killed one's too when the other process, started late, found
    // it unfinished in the store.
    std::set<std::string> sent;
    for (const auto& r : requestsTo(kSafetyCentre))
        sent.insert(r.param("transaction_id"));
    EXPECT_GE(sent.size(), 39u) << "identifiers given twice";
    EXPECT_LE(sent.size(), 40u);

    // Both start again at once, the pay centre up.
    m_peer.fail("POST", kSafetyCentre, peers::HttpPeerFailure::None);
    auto again = std::async(std::launch::async, [&] {
        return test_support::runProgram(args, with({"VELMORA_PAY_MODE=launch"}), timeout);
    });
    EXPECT_EQ(test_support::runProgram(args, with({"VELMORA_PAY_MODE=launch"}), timeout), 0);
    EXPECT_EQ(again.get(), 0);
    std::set<std::string> credited;
    for (const auto& credit : credits())
        credited.insert(credit);
    EXPECT_EQ(credits().size(), 40u);
    EXPECT_EQ(credited.size(), 40u);
    EXPECT_EQ(m_world->balance(kBuyerA), start + 40 * 8400);
    std::filesystem::remove_all(home);
}
