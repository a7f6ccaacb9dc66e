// Paid purchases at the edges, end to end against the demo pay services: a
// purchase that waits for approval while another user buys, a buyers file
// that cannot be written, a restored receipt before anyone logs in, damaged
// purchase files, files that cannot be written (a full disk, a read-only
// folder, a write cut half-way, the store's own file), the store's own file
// damaged, two app homes paying on one service, and the pay centre down for
// a while. One row a case; after each
// row every user's balance is what that user paid, and no receipt was
// credited twice or to another user.
#include "PaymentFixture.h"

#include "payment/ReceiptFiles.h"
#include "support/FullDisk.h"
#include "support/LogCapture.h"
#include "support/NestedPlist.h"

#include "foundation/VMUitily.h"
#include "foundation/VMWebClientManager.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMUserItem.h"
#include "model/XXUserDBManager.h"
#include "platform/AppHome.h"
#include "platform/Files.h"
#include "platform/RecordFile.h"
#include "platform/MainLoop.h"
#include "platform/NotificationCenter.h"
#include "platform/storekit/SKPaymentQueue.h"
#include "platform/storekit/StoreFront.h"
#include "platform/ui/ToastCenter.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>

using namespace payment_test;
using platform::SKPaymentTransactionState;
using platform::StoreFront;
using platform::files::WriteFault;

namespace {

constexpr const char* kPayCentre = "/paycenter/applepay.html";
constexpr int64_t kUserA = peers::ServiceWorld::kAccountId;
constexpr int64_t kUserB = 2002;
// What a user's toast says when a purchase file could not be read.
constexpr const char* kDamagedWord = "损坏";
constexpr const char* kReceiptsFile = "path_tansactionList";
constexpr const char* kBuyersFile = "path_productList";
constexpr const char* kStoreFile = "transactions.json";

class PaymentEdges;

struct EdgeRow {
    const char* name;
    void (*play)(PaymentEdges&);
};

class PaymentEdges : public PaymentTest, public ::testing::WithParamInterface<EdgeRow> {
public:
    // The rows play the fixture's part from outside it.
    using PaymentTest::advance;
    using PaymentTest::deliver;
    using PaymentTest::drain;
    using PaymentTest::kPackage;
    using PaymentTest::cutAfterLastReceipt;
    using PaymentTest::kTier;
    using PaymentTest::logIn;
    using PaymentTest::m_peer;
    using PaymentTest::m_user;
    using PaymentTest::m_world;
    using PaymentTest::pump;
    using PaymentTest::requestsTo;

    XXInAppPurchseManager& current() { return XXInAppPurchseManager::defaultManager(); }
    VMInAppPurchaseManager& legacy() { return VMInAppPurchaseManager::defaultManager(); }

    void SetUp() override
    {
        PaymentTest::SetUp();
        m_home = platform::AppHome::home();
        for (int64_t user : {int64_t(0), kUserA, kUserB})
            m_start[user] = m_world->balance(user);
        // Every run of the pay centre's route, and who it credited.
        auto inner = serviceRoute(kPayCentre);
        m_peer.route("POST", kPayCentre, [runs = m_runs, inner](const peers::HttpPeerRequest& r) {
            auto reply = inner(r);
            std::lock_guard lock(runs->mutex);
            ++runs->count;
            if (reply.body.find("\"code\":1,") != std::string::npos)
                ++runs->credited[r.param("transaction_id")];
            return reply;
        });
    }

    void TearDown() override
    {
        PaymentTest::TearDown();
        if (platform::AppHome::home() != m_home) {
            platform::AppHome::setHome(m_home);
            StoreFront::shared().relaunchForTesting();
        }
    }

    // The App Store list loaded and the manager observing the queue, as at
    // launch; the store buys what is paid for by itself.
    void launch()
    {
        current().addTransactionObserver();
        current().getProductListData(heard.block());
        drain();
        ASSERT_TRUE(pump([&] { return current().productWithProductIdentifier(kPackage).has_value(); }));
        StoreFront::shared().setAutomaticPurchases(true);
    }

    // As the process ends and starts again: the store and both managers read their files.
    void relaunch()
    {
        platform::SKPaymentQueue::defaultQueue().removeTransactionObserver(&current());
        platform::SKPaymentQueue::defaultQueue().removeTransactionObserver(&legacy());
        StoreFront::shared().relaunchForTesting();
        current().reloadForTesting();
        legacy().reloadForTesting(false);
    }

    // Bought from a screen that hears the purchase through `screen`.
    void buyAs(int64_t user, Heard& screen)
    {
        if (!m_user || m_user->ID != user)
            m_user = logIn(user);
        current().addOnePurchase(kPackage, 0, screen.block());
        drain();
    }
    void buyAs(int64_t user) { buyAs(user, heard); }

    // A login as the app's login replies end it.
    void logInAs(int64_t user)
    {
        m_user = logIn(user);
        platform::NotificationCenter::defaultCenter().post(XXInAppPurchseManager::kUserLoggedInNotification);
        drain();
    }

    // Until nothing is out, and nothing more is about to go.
    void settle()
    {
        drain();
        ASSERT_TRUE(pump([&] { return !current().isLoading() && !legacy().isLoading(); }));
        pump([] { return false; }, std::chrono::milliseconds(30));
        ASSERT_TRUE(pump([&] { return !current().isLoading() && !legacy().isLoading(); }));
    }

    size_t routeRuns() const
    {
        std::lock_guard lock(m_runs->mutex);
        return m_runs->count;
    }
    size_t mostCreditsOfOneTransaction() const
    {
        std::lock_guard lock(m_runs->mutex);
        size_t most = 0;
        for (const auto& [id, n] : m_runs->credited)
            most = std::max(most, n);
        return most;
    }

    // The last thing the buying screen heard.
    std::string lastHeard() const { return heard.calls.empty() ? std::string() : heard.calls.back().second; }
    size_t finished() const { return platform::SKPaymentQueue::defaultQueue().finishedTransactions().size(); }
    size_t heldByStore() const { return StoreFront::shared().unfinishedTransactions().size(); }

    // A purchase by user A with the pay centre down and the file unwritable:
    // the screen hears that the payment is safe, and the store keeps it.
    void buyHeld(platform::files::WriteFault fault, const char* file)
    {
        launch();
        m_peer.fail("POST", "/paycenter/applepay.html", peers::HttpPeerFailure::ServerError);
        platform::files::setWriteFaultForTesting(fault, file);
        buyAs(peers::ServiceWorld::kAccountId);
        settle();
        EXPECT_EQ(lastHeard(), XXInAppPurchseManager::kNotRecordedText);
        EXPECT_EQ(finished(), 0u) << "held unfinished while only memory has it";
        EXPECT_EQ(heldByStore(), 1u);
    }

    bool toldDamaged() const
    {
        for (const auto& text : ui::ToastCenter::defaultCenter().history())
            if (text.find(kDamagedWord) != std::string::npos)
                return true;
        return false;
    }

    // What each user paid in the row.
    std::map<int64_t, int64_t> paid;
    std::map<int64_t, int64_t> m_start;
    std::filesystem::path m_home;
    Heard heard;
    // Two buying screens of their own, where a row has two buyers.
    Heard screenA;
    Heard screenB;
    struct Runs {
        std::mutex mutex;
        size_t count = 0;
        std::map<std::string, size_t> credited;
    };
    std::shared_ptr<Runs> m_runs = std::make_shared<Runs>();
    static constexpr int64_t kCredit = 8400;
};

// A file of the app home truncated to the given share of its bytes.
void truncateTo(const std::filesystem::path& file, double share)
{
    auto bytes = platform::files::read(file);
    ASSERT_TRUE(bytes) << file;
    bytes->resize(static_cast<size_t>(static_cast<double>(bytes->size()) * share));
    ASSERT_TRUE(platform::files::writeAtomic(file, std::span<const uint8_t>(*bytes)));
}

size_t copiesAside(const std::filesystem::path& file)
{
    std::error_code ec;
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path(), ec))
        if (entry.path().filename().string().starts_with(file.filename().string() + "."))
            ++n;
    return n;
}

bool anyAside(const std::filesystem::path& file) { return copiesAside(file) > 0; }

// A fresh app home in the test's temporary folder, as on another device.
void moveToNewHome(PaymentEdges& e, const char* name)
{
    const auto home = e.m_home.parent_path() / (e.m_home.filename().string() + "-" + name);
    std::filesystem::remove_all(home);
    platform::AppHome::setHome(home);
    e.relaunch();
}

const EdgeRow kRows[] = {
    // A purchase waiting for approval is credited to the user who made it,
    // not to whoever bought the same package meanwhile; and each buyer's
    // screen hears its own purchase only (both wait for the same package, so
    // only the buyer tells them apart): A's the deferral and later A's
    // credit, B's its own credit at once.
    {"DeferredPurchaseThenAnotherUserBuys",
     [](PaymentEdges& e) {
         using Calls = decltype(e.heard.calls);
         Heard& screenA = e.screenA;
         Heard& screenB = e.screenB;
         const Calls deferral = {{0, XXInAppPurchseManager::kDeferredText}};
         e.launch();
         StoreFront::shared().setPurchaseOutcome(StoreFront::PurchaseOutcome::Deferred);
         e.buyAs(kUserA, screenA);
         EXPECT_EQ(screenA.calls, deferral);
         StoreFront::shared().setPurchaseOutcome(StoreFront::PurchaseOutcome::Purchased);
         e.buyAs(kUserB, screenB);
         e.settle();
         ASSERT_EQ(screenB.calls.size(), 1u) << "B's screen hears B's purchase";
         EXPECT_EQ(screenB.calls[0].first, 1);
         EXPECT_EQ(screenA.calls, deferral) << "A's screen never hears B's purchase";
         StoreFront::shared().approveDeferred();
         e.settle();
         // B is still logged in: A's receipt waits for A, and so does A's screen.
         EXPECT_EQ(screenA.calls, deferral);
         e.logInAs(kUserA);
         e.settle();
         ASSERT_EQ(screenA.calls.size(), 2u) << "then A's screen hears A's credit";
         EXPECT_EQ(screenA.calls[1].first, 1);
         EXPECT_EQ(screenB.calls.size(), 1u) << "B's screen never hears A's purchase";
         e.paid = {{kUserA, PaymentEdges::kCredit}, {kUserB, PaymentEdges::kCredit}};
     }},
    // The buyers file cannot be written and the process ends before the store
    // reports the purchase: the buyer still comes back with the transaction,
    // and another user logging in first is not credited.
    {"BuyersFileUnwritableThenAnotherUserLogsIn",
     [](PaymentEdges& e) {
         const auto buyers = platform::AppHome::documents() / "path_productList";
         std::filesystem::create_directories(buyers / "blocked");
         e.launch();
         platform::SKPaymentQueue::defaultQueue().removeTransactionObserver(&e.current());
         e.buyAs(kUserA);
         e.relaunch();
         e.m_user = e.logIn(kUserB);
         e.current().addTransactionObserver();
         e.settle();
         EXPECT_EQ(e.m_world->balance(kUserB), e.m_start[kUserB]) << "never in another user's name";
         e.logInAs(kUserA);
         e.settle();
         std::filesystem::remove_all(buyers);
         e.paid = {{kUserA, PaymentEdges::kCredit}};
     }},
    // A restored receipt with no buyer on record waits for a login: it is
    // never sent in nobody's name.
    {"RestoredReceiptBeforeLogin",
     [](PaymentEdges& e) {
         VMWebClientManager::defaultWebClient().setCurrentUserItem(nullptr);
         e.m_user = nullptr;
         e.legacy().addTransactionObserver();
         PaymentEdges::deliver(SKPaymentTransactionState::Restored, PaymentEdges::kTier, "RS1");
         e.settle();
         e.m_user = e.logIn(kUserA);
         e.legacy().restoreTransactionObserver();
         e.settle();
         e.paid = {{kUserA, peers::ServiceWorld::productCredit(PaymentEdges::kTier)}};
     }},
    // Four receipts wait while the pay centre is down; their file loses its
    // end. The damaged file is kept aside, the user told, and the receipts it
    // still holds are credited.
    {"ReceiptFileTruncated",
     [](PaymentEdges& e) {
         e.launch();
         e.m_peer.fail("POST", kPayCentre, peers::HttpPeerFailure::ServerError);
         for (int i = 0; i < 4; ++i) {
             e.buyAs(kUserA);
             e.settle();
         }
         e.m_peer.fail("POST", kPayCentre, peers::HttpPeerFailure::None);
         // Cut right after the last receipt: the file's index at its end is lost.
         e.cutAfterLastReceipt();
         const auto file = platform::AppHome::documents() / "path_tansactionList";
         e.relaunch();
         e.launch();
         ASSERT_TRUE(e.pump([&] { return e.current().records().count() == 0 && !e.current().isLoading(); }))
             << e.current().records().count() << " left";
         EXPECT_TRUE(e.toldDamaged());
         EXPECT_TRUE(anyAside(file)) << "the damaged copy is kept";
         e.paid = {{kUserA, 4 * PaymentEdges::kCredit}};
     }},
    // The store's own file loses its end: it goes on with identifiers it never
    // gave, so the next purchase is credited (not answered "already processed").
    {"StoreFileTruncated",
     [](PaymentEdges& e) {
         moveToNewHome(e, "store-damaged");
         e.launch();
         e.buyAs(kUserA);
         e.settle();
         truncateTo(platform::AppHome::library() / "StoreKit" / "transactions.json", 0.5);
         e.relaunch();
         e.launch();
         e.buyAs(kUserA);
         e.settle();
         e.paid = {{kUserA, 2 * PaymentEdges::kCredit}};
     }},
    // The disk fills up while a paid purchase is recorded, with the pay
    // centre down: the user is told the payment is safe, the store keeps the
    // transaction, and once there is space again it is written, finished
    // and credited on the next try.
    {"ReceiptsFileFullThenSpaceReturns",
     [](PaymentEdges& e) {
         e.buyHeld(WriteFault::Full, kReceiptsFile);
         platform::files::setWriteFaultForTesting(WriteFault::None);
         e.m_peer.fail("POST", kPayCentre, peers::HttpPeerFailure::None);
         PaymentEdges::advance(XXInAppPurchseManager::kFirstRetryDelay);
         e.settle();
         EXPECT_EQ(e.finished(), 1u);
         EXPECT_EQ(e.heldByStore(), 0u);
         e.paid = {{kUserA, PaymentEdges::kCredit}};
     }},
    // The same, and the process ends before there is space: only the store
    // has the purchase, and delivers it again at the next launch.
    {"ReceiptsFileFullThenNextLaunch",
     [](PaymentEdges& e) {
         e.buyHeld(WriteFault::Full, kReceiptsFile);
         platform::files::setWriteFaultForTesting(WriteFault::None);
         e.m_peer.fail("POST", kPayCentre, peers::HttpPeerFailure::None);
         e.relaunch();
         e.launch();
         e.settle();
         EXPECT_EQ(e.heldByStore(), 0u);
         e.paid = {{kUserA, PaymentEdges::kCredit}};
     }},
    // A full disk with the pay centre up: told, credited at once, and the
    // store's copy finished once credited, so the next launch sends nothing.
    {"ReceiptsFileFullPayCentreUp",
     [](PaymentEdges& e) {
         e.launch();
         platform::files::setWriteFaultForTesting(WriteFault::Full, kReceiptsFile);
         e.buyAs(kUserA);
         e.settle();
         ASSERT_GE(e.heard.calls.size(), 2u);
         EXPECT_EQ(e.heard.calls[e.heard.calls.size() - 2].second, XXInAppPurchseManager::kNotRecordedText);
         EXPECT_EQ(e.heard.calls.back().first, 1) << "then the credit";
         EXPECT_EQ(e.heldByStore(), 0u);
         const size_t sent = e.requestsTo(kPayCentre).size();
         e.relaunch();
         e.launch();
         e.settle();
         EXPECT_EQ(e.requestsTo(kPayCentre).size(), sent);
         e.paid = {{kUserA, PaymentEdges::kCredit}};
     }},
    // The buyers file is read-only: the purchase is held and the user told;
    // at the next launch, still read-only, another user logging in first is
    // not credited, and the buyer is, once.
    {"BuyersFileReadOnly",
     [](PaymentEdges& e) {
         e.buyHeld(WriteFault::ReadOnly, kBuyersFile);
         e.m_peer.fail("POST", kPayCentre, peers::HttpPeerFailure::None);
         e.relaunch();
         e.m_user = e.logIn(kUserB);
         e.launch();
         e.settle();
         EXPECT_EQ(e.m_world->balance(kUserB), e.m_start[kUserB]) << "never in another user's name";
         e.logInAs(kUserA);
         e.settle();
         e.paid = {{kUserA, PaymentEdges::kCredit}};
     }},
    // A write of the receipts file stops half-way: the file on disk is the
    // one before, whole (nothing set aside, nothing said of damage), and
    // both receipts are credited at the next launch.
    {"ReceiptsWriteCutHalfWay",
     [](PaymentEdges& e) {
         e.launch();
         e.m_peer.fail("POST", kPayCentre, peers::HttpPeerFailure::ServerError);
         e.buyAs(kUserA);
         e.settle();
         const auto file = platform::AppHome::documents() / kReceiptsFile;
         const auto before = platform::files::read(file);
         ASSERT_TRUE(before);
         const size_t aside = copiesAside(file);
         platform::files::setWriteFaultForTesting(WriteFault::HalfWay, kReceiptsFile);
         e.buyAs(kUserA);
         e.settle();
         platform::files::setWriteFaultForTesting(WriteFault::None);
         EXPECT_EQ(e.lastHeard(), XXInAppPurchseManager::kNotRecordedText);
         EXPECT_EQ(platform::files::read(file), before);
         e.m_peer.fail("POST", kPayCentre, peers::HttpPeerFailure::None);
         e.relaunch();
         e.launch();
         e.settle();
         EXPECT_FALSE(e.toldDamaged());
         EXPECT_EQ(copiesAside(file), aside) << "nothing set aside";
         EXPECT_EQ(e.current().records().count(), 0u);
         e.paid = {{kUserA, 2 * PaymentEdges::kCredit}};
     }},
    // The store cannot write its own file (a full disk, a read-only one): it
    // charges nothing and the user hears that the disk refused it, not an
    // unknown error; the log gives the disk's reason. Once it can, the next
    // purchase goes.
    {"StoreFileCannotBeWritten",
     [](PaymentEdges& e) {
         e.launch();
         const std::pair<WriteFault, const char*> faults[] = {{WriteFault::Full, "No space left on device"},
                                                              {WriteFault::ReadOnly, "Permission denied"}};
         for (const auto& [fault, reason] : faults) {
             test_support::LogCapture log;
             platform::files::setWriteFaultForTesting(fault, kStoreFile);
             e.buyAs(kUserA);
             e.settle();
             platform::files::setWriteFaultForTesting(WriteFault::None);
             ASSERT_FALSE(e.heard.calls.empty());
             EXPECT_EQ(e.heard.calls.back(),
                       std::make_pair(int64_t(-1), std::string(XXInAppPurchseManager::kStoreNotWritableText)));
             EXPECT_TRUE(log.contains(std::string("the store's transactions could not be written: ") + reason))
                 << log.text();
         }
         EXPECT_TRUE(e.requestsTo(kPayCentre).empty()) << "nothing bought, nothing to verify";
         e.buyAs(kUserA);
         e.settle();
         EXPECT_EQ(e.heard.calls.back().first, 1);
         e.paid = {{kUserA, PaymentEdges::kCredit}};
     }},
    // Two app homes (two devices) pay on one service: their transactions
    // never share an identifier.
    {"TwoAppHomesOnOnePayService",
     [](PaymentEdges& e) {
         moveToNewHome(e, "first-device");
         e.launch();
         e.buyAs(kUserA);
         e.settle();
         moveToNewHome(e, "second-device");
         e.launch();
         e.buyAs(kUserB);
         e.settle();
         e.paid = {{kUserA, PaymentEdges::kCredit}, {kUserB, PaymentEdges::kCredit}};
     }},
    // The pay centre refuses the purchase's request: the credit comes on the
    // retry, from the one request the route ever took in.
    {"PayCentreDownForThePurchase",
     [](PaymentEdges& e) {
         e.launch();
         e.m_peer.fail("POST", kPayCentre, peers::HttpPeerFailure::ServerError);
         e.buyAs(kUserA);
         e.settle();
         EXPECT_EQ(e.routeRuns(), 0u) << "a refused request changes nothing";
         e.m_peer.fail("POST", kPayCentre, peers::HttpPeerFailure::None);
         PaymentEdges::advance(XXInAppPurchseManager::kFirstRetryDelay);
         e.settle();
         EXPECT_EQ(e.requestsTo(kPayCentre).size(), 2u);
         EXPECT_EQ(e.routeRuns(), 1u);
         e.paid = {{kUserA, PaymentEdges::kCredit}};
     }},
    // Down for the purchase and for the first retry: the receipt goes again
    // after the doubled wait, not at the next login.
    {"PayCentreDownForThePurchaseAndTheFirstRetry",
     [](PaymentEdges& e) {
         e.launch();
         e.m_peer.fail("POST", kPayCentre, peers::HttpPeerFailure::ServerError);
         e.buyAs(kUserA);
         e.settle();
         PaymentEdges::advance(XXInAppPurchseManager::kFirstRetryDelay);
         e.settle();
         ASSERT_EQ(e.requestsTo(kPayCentre).size(), 2u);
         e.m_peer.fail("POST", kPayCentre, peers::HttpPeerFailure::None);
         PaymentEdges::advance(2 * XXInAppPurchseManager::kFirstRetryDelay);
         e.settle();
         EXPECT_EQ(e.requestsTo(kPayCentre).size(), 3u);
         e.paid = {{kUserA, PaymentEdges::kCredit}};
     }},
    // Both managers hear a purchase of the current package, which only the
    // pay centre takes: once credited nothing of it stays on the device, and
    // the next launch sends nothing.
    {"CurrentPackageHeardByBothManagers",
     [](PaymentEdges& e) {
         e.legacy().addTransactionObserver();
         e.launch();
         e.buyAs(kUserA);
         e.settle();
         auto left = ReceiptFiles::localTransactionList();
         EXPECT_TRUE(!left || left->empty()) << left->size() << " records left";
         const size_t sent = e.requestsTo(kPayCentre).size();
         e.relaunch();
         e.legacy().addTransactionObserver();
         e.launch();
         e.settle();
         EXPECT_EQ(e.requestsTo(kPayCentre).size(), sent);
         e.paid = {{kUserA, PaymentEdges::kCredit}};
     }},
};

} // namespace

TEST_P(PaymentEdges, EachUserEndsAtWhatThatUserPaid)
{
    GetParam().play(*this);
    if (HasFatalFailure())
        return;
    for (auto [user, start] : m_start)
        EXPECT_EQ(m_world->balance(user), start + (paid.contains(user) ? paid.at(user) : 0)) << "user " << user;
    EXPECT_LE(mostCreditsOfOneTransaction(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Rows, PaymentEdges, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<EdgeRow>& info) { return std::string(info.param.name); });

// A payment file nested past any sane depth (900 KB of arrays) is read at
// every launch: the client starts, says a record is damaged, keeps the file
// aside, and pays as before.
TEST_F(PaymentEdges, DeeplyNestedPaymentFileAtLaunch)
{
    // Binary, and XML whose closings stand where libplist reads none.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> shapes = {
        {"binary", test_support::nestedBinaryPlist(200000)}};
    for (const char* oneLevel : test_support::kHiddenClosings)
        shapes.emplace_back(oneLevel, test_support::nestedXmlPlist(200000, oneLevel));
    for (const auto& [shape, bytes] : shapes)
    for (const char* name : {"path_tansactionList", "path_productList"}) {
        SCOPED_TRACE(std::string(name) + ", " + shape);
        ui::ToastCenter::defaultCenter().reset();
        const auto file = platform::AppHome::documents() / name;
        ASSERT_TRUE(platform::files::writeAtomic(file, std::span<const uint8_t>(bytes)));
        relaunch();
        EXPECT_TRUE(toldDamaged());
        EXPECT_TRUE(anyAside(file));
        EXPECT_FALSE(std::filesystem::exists(file));
    }
    // One receipt of the list of records, nested as deep: the others are
    // read and paid, the client goes on.
    for (const char* oneLevel : test_support::kHiddenClosings) {
        SCOPED_TRACE(std::string("a receipt record, ") + oneLevel);
        const auto file = platform::AppHome::documents() / "path_tansactionList";
        ASSERT_TRUE(platform::records::rewrite(file, {{"deep", test_support::nestedXmlPlist(200000, oneLevel)}}));
        relaunch();
        const auto left = ReceiptFiles::localTransactionList();
        EXPECT_TRUE(!left || left->empty());
    }
    launch();
    buyAs(kUserA);
    settle();
    EXPECT_EQ(m_world->balance(kUserA), m_start[kUserA] + kCredit);
}

// A payment file of an older build past what may be read back at launch
// (a megabyte text its list holds a thousand times): the user is told, the
// file is set aside once where the receipts are looked for, and the log
// names it once.
TEST_F(PaymentEdges, APaymentFilePastTheBoundAtLaunchIsToldAndSetAsideOnce)
{
    const auto bytes = test_support::sharedBinaryPlist(1000, 1, 1u << 20);
    for (const char* name : {kReceiptsFile, kBuyersFile}) {
        SCOPED_TRACE(name);
        ui::ToastCenter::defaultCenter().reset();
        const auto file = platform::AppHome::documents() / name;
        ASSERT_TRUE(platform::files::writeAtomic(file, std::span<const uint8_t>(bytes)));
        const size_t aside = copiesAside(file);
        test_support::LogCapture log;
        relaunch();
        EXPECT_TRUE(toldDamaged());
        EXPECT_FALSE(std::filesystem::exists(file));
        EXPECT_EQ(copiesAside(file), aside + 1) << "set aside once";
        size_t lines = 0;
        std::istringstream text(log.text());
        for (std::string line; std::getline(text, line);)
            lines += line.find(name) != std::string::npos;
        EXPECT_EQ(lines, 1u) << log.text();
    }
    launch();
    buyAs(kUserA);
    settle();
    EXPECT_EQ(m_world->balance(kUserA), m_start[kUserA] + kCredit);
}

// In a child whose temporary folder (and so its app home) is a small tmpfs of
// its own: the user store and the purchase meet the same full disk.
TEST_F(PaymentEdges, DISABLED_APurchaseOnAFullDiskIsRefusedWithItsReasonAndTheStoreKeepsItsRows)
{
    const auto storeFile = XXUserDBManager::defaultFilePath();
    constexpr int kUsers = 100;
    auto user = [](int64_t id) {
        auto item = std::make_shared<VMUserItem>();
        item->ID = id;
        item->setName("user " + std::to_string(id));
        return item;
    };
    {
        auto store = XXUserDBManager::init(storeFile);
        ASSERT_TRUE(store);
        std::vector<std::shared_ptr<VMUserItem>> users;
        for (int i = 1; i <= kUsers; ++i)
            users.push_back(user(i));
        ASSERT_EQ(store->updateUsers(users), size_t(kUsers));
        ASSERT_TRUE(store->flush());
    }
    launch();
    const auto filler = std::filesystem::temp_directory_path() / "filler";
    ASSERT_TRUE(test_support::fillTheDisk(filler));

    auto store = XXUserDBManager::init(storeFile);
    ASSERT_TRUE(store) << "the user store did not open on the full disk";
    EXPECT_EQ(store->findUsersByIDArray({1, 50, kUsers}).size(), 3u);
    EXPECT_TRUE(store->updateUser(user(kUsers + 1)));
    EXPECT_FALSE(store->flush()) << "the full disk took the store's write";
    {
        test_support::LogCapture log;
        buyAs(kUserA);
        settle();
        ASSERT_FALSE(heard.calls.empty());
        EXPECT_EQ(heard.calls.back(),
                  std::make_pair(int64_t(-1), std::string(XXInAppPurchseManager::kStoreNotWritableText)));
        EXPECT_TRUE(log.contains("the store's transactions could not be written: No space left on device"))
            << log.text();
    }
    EXPECT_TRUE(requestsTo(kPayCentre).empty()) << "nothing bought, nothing to verify";

    std::filesystem::remove(filler);
    EXPECT_TRUE(store->flush()) << "the kept change was not written once space returned";
    buyAs(kUserA);
    settle();
    EXPECT_EQ(heard.calls.back().first, 1);
    store.reset();
    store = XXUserDBManager::init(storeFile);
    ASSERT_TRUE(store);
    EXPECT_EQ(store->findUsersByIDArray({1, kUsers, kUsers + 1}).size(), 3u) << "a row lost";
}

TEST(PaymentFullDisk, APurchaseOnAFullDiskIsRefusedWithItsReasonAndTheStoreKeepsItsRows)
{
    if (!test_support::mountNamespaceAvailable())
        GTEST_SKIP() << "no mount namespace for a small file system";
    char pattern[] = "/tmp/velmora-full-purchase-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string disk = pattern;
    const auto args = test_support::onASmallDisk(
        disk, "4m", "PaymentEdges.DISABLED_APurchaseOnAFullDiskIsRefusedWithItsReasonAndTheStoreKeepsItsRows");
    EXPECT_EQ(test_support::runProgram(args, {"TMPDIR=" + disk}), 0);
    std::filesystem::remove_all(disk);
}
