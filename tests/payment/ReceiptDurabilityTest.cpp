// Receipts against the disk: a purchase never holds the main thread on a
// slow disk, the store gives a purchase up only once its
// receipt is synced (a machine that loses what was not synced still has the
// store's word for it), settled receipts stay settled whatever damage the
// receipts file takes, the file of a long run of settled purchases stays
// small, a rescued receipt goes to the buyer its own transaction names, and
// a file of the older form that went bad since launch is never appended to.
#include "RecordSyncFixture.h"

#include "payment/ReceiptFiles.h"
#include "payment/XXInAppPurchaseTransactionItem.h"

#include "foundation/VMUitily.h"
#include "platform/AppHome.h"
#include "platform/Files.h"
#include "platform/KeyedArchive.h"
#include "platform/MainLoop.h"
#include "platform/RecordFile.h"
#include "platform/storekit/SKPaymentQueue.h"
#include "platform/storekit/StoreFront.h"
#include "platform/ui/UIAlertView.h"
#include "support/CostBounds.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <filesystem>
#include <set>
#include <thread>

using namespace payment_test;
using platform::SKPaymentTransactionState;

namespace {

std::filesystem::path receiptsPath() { return platform::AppHome::documents() / "path_tansactionList"; }

class ReceiptDurability : public RecordSyncTest {
protected:
    std::set<std::string> sentSince(size_t first) const
    {
        std::set<std::string> ids;
        const auto sent = requestsTo(kPayCentre);
        for (size_t i = first; i < sent.size(); ++i)
            ids.insert(sent[i].param("transaction_id"));
        return ids;
    }
};

} // namespace

// The store holds the purchase unfinished while its receipt's sync is held
// back. A sync that works lets the store give it up; one that fails does not,
// and a machine that then loses what was not synced (the receipts file cut
// back to its synced length) credits the purchase once at the next launch,
// from the store's word.
TEST_F(ReceiptDurability, TheStoreGivesAPurchaseUpOnlyOnceItsReceiptIsOnDisk)
{
    struct Row {
        const char* name;
        bool syncWorks;
    };
    const Row rows[] = {{"the sync works", true}, {"the sync fails and the machine loses the receipt", false}};
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string id = "D" + std::to_string(++n);
        VMUitily::defaultUitily().deleteFileAtDocmuent("path_tansactionList");
        relaunch();
        launch();
        m_peer.fail("POST", kPayCentre, peers::HttpPeerFailure::ServerError);
        platform::records::flush();
        std::error_code ec;
        const auto syncedLength = std::filesystem::file_size(receiptsPath(), ec);

        SyncGate gate;
        gate.install();
        const size_t sent = requestsTo(kPayCentre).size();
        buy(id);
        settleAfter(sent + 1);
        EXPECT_FALSE(pump([&] { return finished(id); }, std::chrono::milliseconds(200)))
            << "given up while its receipt was not on disk";
        EXPECT_TRUE(storeHolds(id));

        gate.open(row.syncWorks);
        platform::records::flush();
        if (row.syncWorks) {
            ASSERT_TRUE(pump([&] { return finished(id); }));
            EXPECT_FALSE(storeHolds(id));
            continue;
        }
        EXPECT_FALSE(pump([&] { return finished(id); }, std::chrono::milliseconds(200)));
        EXPECT_TRUE(storeHolds(id));
        platform::records::setSyncHookForTesting({});

        // The power goes: what was not synced is gone.
        std::filesystem::resize_file(receiptsPath(), ec ? 0 : syncedLength);
        m_peer.fail("POST", kPayCentre, peers::HttpPeerFailure::None);
        countCredits();
        const int64_t before = m_world->balance(kBuyerA);
        relaunch();
        launch();
        ASSERT_TRUE(pump([&] { return current().records().count() == 0 && !current().isLoading() && !storeHolds(id); }))
            << current().records().count() << " left";
        EXPECT_EQ(credits(), (std::multiset<std::string>{id + "@1001"}));
        EXPECT_EQ(m_world->balance(kBuyerA), before + 8400);
    }
}

// Three purchases settled, two pending (the pay centre down), then the file
// damaged: what its whole records say stands. Exactly the two pending are
// sent at the next launch and nobody is asked about a settled one.
TEST_F(ReceiptDurability, SettledReceiptsStaySettledWhateverTheDamage)
{
    enum class Damage { CutInLastRecord, HoleInAnEarlierRecord, HoleAndBuyersFileGone };
    struct Row {
        const char* name;
        Damage damage;
    };
    const Row rows[] = {
        {"the last record cut", Damage::CutInLastRecord},
        {"a settled receipt's record damaged", Damage::HoleInAnEarlierRecord},
        {"that, and the buyers file gone", Damage::HoleAndBuyersFileGone},
    };
    int round = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ++round;
        auto& uitily = VMUitily::defaultUitily();
        uitily.deleteFileAtDocmuent("path_tansactionList");
        uitily.deleteFileAtDocmuent("path_productList");
        relaunch();
        launch();
        m_peer.fail("POST", kPayCentre, peers::HttpPeerFailure::None);
        const std::string prefix = "S" + std::to_string(round) + "-";
        std::vector<std::string> settled, pending;
        for (int i = 1; i <= 3; ++i) {
            settled.push_back(prefix + std::to_string(i));
            const size_t sent = requestsTo(kPayCentre).size();
            buy(settled.back());
            settleAfter(sent + 1);
        }
        ASSERT_EQ(current().records().count(), 0u);
        m_peer.fail("POST", kPayCentre, peers::HttpPeerFailure::ServerError);
        for (int i = 4; i <= 5; ++i) {
            pending.push_back(prefix + std::to_string(i));
            const size_t sent = requestsTo(kPayCentre).size();
            buy(pending.back());
            settleAfter(sent + 1);
        }
        ASSERT_TRUE(pump([&] { return finished(pending.back()); }));
        platform::records::flush();

        auto bytes = platform::files::read(receiptsPath());
        ASSERT_TRUE(bytes);
        std::string text(bytes->begin(), bytes->end());
        if (row.damage == Damage::CutInLastRecord) {
            text.resize(text.size() - 3);
        } else {
            // The last byte of the first settled receipt's record (its
            // checksum): the receipt's own text stays readable.
            const size_t at = text.find("\"transaction_id\":\"" + settled[0] + "\"");
            ASSERT_NE(at, std::string::npos);
            const size_t next = text.find("\x1eVR", at);
            ASSERT_NE(next, std::string::npos);
            text[next - 1] = char(text[next - 1] ^ 0x5a);
            if (row.damage == Damage::HoleAndBuyersFileGone)
                uitily.deleteFileAtDocmuent("path_productList");
        }
        ASSERT_TRUE(platform::files::writeAtomic(receiptsPath(), text));

        m_peer.fail("POST", kPayCentre, peers::HttpPeerFailure::None);
        forgetCredits();
        countCredits();
        const size_t first = requestsTo(kPayCentre).size();
        relaunch();
        launch();
        ASSERT_TRUE(pump([&] { return current().records().count() == 0 && !current().isLoading(); }))
            << current().records().count() << " left";
        EXPECT_EQ(sentSince(first), std::set<std::string>(pending.begin(), pending.end()));
        EXPECT_EQ(credits(), (std::multiset<std::string>{pending[0] + "@1001", pending[1] + "@1001"}));
        EXPECT_FALSE(buyerQuestion()) << "asked about a settled receipt";
        for (auto& alert : std::vector(ui::UIAlertView::visibleAlerts()))
            alert->dismissWithClickedButtonIndex(0, false);
    }
}

// A long run of settled purchases in one process leaves a small file, and a
// launch that finds its last bytes lost reads it at once and has at most
// the purchase whose settling was cut off to send.
TEST_F(ReceiptDurability, ALongRunOfSettledPurchasesLeavesASmallFile)
{
    constexpr int kSettled = 20000;
    PurchaseRecords records("XXInAppPurchaseTransactionItem", "",
                            [] { return std::make_shared<XXInAppPurchaseTransactionItem>(); });
    records.load();
    for (int i = 0; i < kSettled; ++i) {
        const std::string id = std::to_string(1000000000000000000ULL + uint64_t(i));
        auto item = std::make_shared<XXInAppPurchaseTransactionItem>();
        item->setTransactionID(id);
        item->setTheproductIdentifier(kPackage);
        item->setTransactionReciept(platform::SKPaymentTransaction::receiptFor(kPackage, id, 1));
        item->setUserID(kBuyerA);
        ASSERT_EQ(records.record(item), PurchaseRecords::Recorded::Durable) << i;
        records.remove(id);
    }
    platform::records::flush();
    const auto size = std::filesystem::file_size(receiptsPath());
    EXPECT_LT(size, 1024u * 1024u) << size << " bytes";

    std::filesystem::resize_file(receiptsPath(), size - 3);
    const auto start = std::chrono::steady_clock::now();
    relaunch();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(1))
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    EXPECT_LE(current().records().count(), 1u);
    std::printf("%d settled: file of %ju bytes, launch with its last 3 bytes lost in %lld ms, %zu to send\n", kSettled,
                uintmax_t(size), (long long)std::chrono::duration_cast<std::chrono::milliseconds>(took).count(),
                current().records().count());
}

// Two buyers' receipts rescued from a damaged file with nothing left but the
// store's unfinished transactions to name who paid: each goes to the buyer
// its own transaction names.
TEST_F(ReceiptDurability, ARescuedReceiptTakesTheBuyerOfItsOwnTransaction)
{
    launch();
    m_peer.fail("POST", kPayCentre, peers::HttpPeerFailure::ServerError);
    // The syncs fail: the store keeps both purchases unfinished.
    platform::records::setSyncHookForTesting([](const std::filesystem::path&) { return false; });
    const std::pair<const char*, int64_t> bought[] = {{"RA", kBuyerA}, {"RB", kBuyerB}};
    for (const auto& [id, buyer] : bought) {
        platform::SKPayment payment{kPackage};
        payment.applicationUsername = PurchaseRecords::buyerTag({buyer, 0});
        platform::SKPaymentQueue::defaultQueue().deliverTransactions(
            {platform::SKPaymentTransaction::make(SKPaymentTransactionState::Purchased, payment, std::string(id))});
    }
    ASSERT_TRUE(pump([&] { return current().records().count() == 2 && !current().isLoading(); }));
    platform::records::flush();
    ASSERT_TRUE(storeHolds("RA") && storeHolds("RB"));
    platform::records::setSyncHookForTesting({});

    // Left in an older build's form and cut after its last receipt; no buyers file.
    auto list = ReceiptFiles::localTransactionList();
    ASSERT_TRUE(list);
    ASSERT_TRUE(platform::KeyedArchiver::archiveRootObject(*list, receiptsPath()));
    cutAfterLastReceipt();
    VMUitily::defaultUitily().deleteFileAtDocmuent("path_productList");

    relaunch();
    const auto& rescued = current().records().transactionSaveList();
    ASSERT_TRUE(rescued);
    for (const auto& [id, buyer] : bought) {
        SCOPED_TRACE(id);
        auto it = rescued->find(id);
        ASSERT_NE(it, rescued->end());
        EXPECT_EQ(it->second->userID(), buyer);
        EXPECT_FALSE(it->second->buyerUnknown());
    }
}

// A purchase file still in the older form that went bad after launch read it
// (another build wrote it, a disk damaged it) is never appended to: the
// change is refused and the file kept byte for byte for recovery.
TEST_F(ReceiptDurability, AChangeToAnOlderFileThatWentBadIsRefused)
{
    auto item = std::make_shared<XXInAppPurchaseTransactionItem>();
    item->setTransactionID("OB1");
    item->setTheproductIdentifier(kPackage);
    item->setTransactionReciept(platform::SKPaymentTransaction::receiptFor(kPackage, "OB1", 1));
    item->setUserID(kBuyerA);
    struct Row {
        const char* file;
        std::function<bool()> change;
    };
    const Row rows[] = {
        {"path_tansactionList", [&] { return ReceiptFiles::changeTransactionsAtDocuments({{"OB1", item}}, {}); }},
        {"path_tansactionList", [&] { return ReceiptFiles::changeTransactionsAtDocuments({}, {"OB0"}); }},
        {"path_productList", [&] { return ReceiptFiles::changeProductsAtDocuments({{kPackage, "1001"}}); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        const auto path = platform::AppHome::documents() / row.file;
        // An older build's archive, cut short.
        ReceiptFiles::ArchivedDictionary older = {{"OB0", item}};
        ASSERT_TRUE(platform::KeyedArchiver::archiveRootObject(older, path));
        auto bytes = platform::files::read(path);
        ASSERT_TRUE(bytes);
        bytes->resize(bytes->size() / 2);
        ASSERT_TRUE(platform::files::writeAtomic(path, std::span<const uint8_t>(*bytes)));

        EXPECT_FALSE(row.change()) << "reported written";
        EXPECT_EQ(platform::files::read(path), bytes) << "the damaged file was changed";
    }
}

// With every sync of the disk taking 2 s, a purchase made from the queue to
// the credit holds the main thread no longer than a frame: neither the
// store's file nor the receipts file is synced there. Measured as the longest
// gap between turns of the main loop (with a margin for a loaded machine
// under a sanitizer), and counted as the syncs made on the main thread.
TEST_F(ReceiptDurability, APurchaseNeverHoldsTheMainThreadOnASlowDisk)
{
    launch();
    countCredits();
    auto& store = platform::StoreFront::shared();
    store.setAutomaticPurchases(true);
    const int64_t before = m_world->balance(kBuyerA);

    auto onMain = std::make_shared<std::atomic<int>>(0);
    auto slowDisk = [onMain](const std::filesystem::path&) {
        if (platform::MainLoop::main().isMainThread())
            ++*onMain;
        std::this_thread::sleep_for(std::chrono::seconds(2));
    };
    platform::files::setSyncHookForTesting(slowDisk);
    platform::records::setSyncHookForTesting([slowDisk](const std::filesystem::path& path) {
        slowDisk(path);
        return true;
    });

    // A turn of the main loop that re-posts itself: the gap between two is
    // how long the main thread was held, less what it spent waiting for a
    // processor on a loaded machine.
    struct Beat {
        std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
        std::chrono::nanoseconds lastQueued = test_support::threadQueuedTime().value_or(std::chrono::nanoseconds{});
        std::chrono::steady_clock::duration longest{};
        bool on = true;
    };
    auto beat = std::make_shared<Beat>();
    std::function<void()> tick = [beat, &tick] {
        if (!beat->on)
            return;
        const auto now = std::chrono::steady_clock::now();
        const auto queued = test_support::threadQueuedTime().value_or(std::chrono::nanoseconds{});
        beat->longest = std::max(beat->longest, (now - beat->last) - (queued - beat->lastQueued));
        beat->last = now;
        beat->lastQueued = queued;
        platform::MainLoop::main().post(platform::sessionFree(tick));
    };
    platform::MainLoop::main().post(platform::sessionFree(tick));

    current().addOnePurchase(kPackage, 0, heard.block());
    const bool done = pump(
        [&] {
            return !heard.calls.empty() && current().records().count() == 0 && !current().isLoading()
                   && platform::SKPaymentQueue::defaultQueue().finishedTransactions().size() == 1;
        },
        std::chrono::seconds(60));
    beat->on = false;
    drain();
    platform::files::setSyncHookForTesting({});
    platform::records::setSyncHookForTesting({});
    store.settleForTesting();
    ASSERT_TRUE(done) << heard.calls.size() << " heard, " << current().records().count() << " pending";

    const auto longest = std::chrono::duration_cast<std::chrono::milliseconds>(beat->longest);
    std::printf("longest hold of the main thread during the purchase: %lld ms\n", (long long)longest.count());
    EXPECT_EQ(onMain->load(), 0) << "syncs made on the main thread";
    EXPECT_LT(longest, std::chrono::milliseconds(250));
    EXPECT_EQ(heard.calls.back().first, 1);
    EXPECT_EQ(m_world->balance(kBuyerA), before + 8400);
    EXPECT_EQ(credits().size(), 1u);
}
