// What pending receipts cost as they pile up (a pay centre down for days): a
// launch reads them once, and recording or settling one writes one entry,
// whatever else is pending, so that draining them is linear. The work is
// counted in bytes written and in the main thread's CPU time (not wall
// time, with wide margins), so that a loaded machine or a sanitizer does not
// decide the outcome; bench/payment prints the figures. An older build's
// receipts file is read, turned into records and loses nothing.
#include "PaymentFixture.h"

#include "payment/ReceiptFiles.h"
#include "payment/XXInAppPurchaseTransactionItem.h"

#include "foundation/VMUitily.h"
#include "platform/AppHome.h"
#include "platform/Files.h"
#include "platform/KeyedArchive.h"
#include "platform/storekit/SKPaymentTransaction.h"

#include "support/CostBounds.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sys/stat.h>

using namespace payment_test;
using std::chrono::duration;

namespace {

constexpr const char* kOwnClass = "XXInAppPurchaseTransactionItem";

template <typename Work>
double cpuSecondsOf(Work&& work)
{
    const double start = test_support::threadCpuSeconds();
    work();
    return test_support::threadCpuSeconds() - start;
}

std::shared_ptr<XXInAppPurchaseTransactionItem> receipt(const std::string& id, int64_t user)
{
    auto item = std::make_shared<XXInAppPurchaseTransactionItem>();
    item->setTransactionID(id);
    item->setTheproductIdentifier("com.brisel.InAppPurchase.one");
    item->setTransactionReciept(platform::SKPaymentTransaction::receiptFor("com.brisel.InAppPurchase.one", id, 1));
    item->setUserID(user);
    item->setHallID(42);
    return item;
}

std::string idOf(size_t n) { return std::to_string(1000000000000000000ULL + n); }

ReceiptFiles::ArchivedDictionary pendingList(size_t count)
{
    ReceiptFiles::ArchivedDictionary list;
    for (size_t i = 0; i < count; ++i)
        list[idOf(i)] = receipt(idOf(i), 2002);
    return list;
}

// The receipts file with `count` receipts of another user pending.
void writePending(size_t count)
{
    VMUitily::defaultUitily().deleteFileAtDocmuent("path_tansactionList");
    ASSERT_TRUE(ReceiptFiles::changeTransactionsAtDocuments(pendingList(count), {}));
}

struct FileState {
    uintmax_t size = 0;
    ino_t inode = 0;
};

FileState receiptsFile()
{
    struct stat st {};
    ::stat((platform::AppHome::documents() / "path_tansactionList").c_str(), &st);
    return {uintmax_t(st.st_size), st.st_ino};
}

PurchaseRecords freshRecords()
{
    return PurchaseRecords(kOwnClass, "", [] { return std::make_shared<XXInAppPurchaseTransactionItem>(); });
}

class PendingReceiptsCost : public PaymentTest {};

} // namespace

TEST_F(PendingReceiptsCost, OneRecordOrSettlementWritesOneEntryWhateverIsPending)
{
    struct Row {
        size_t pending;
        const char* why;
    };
    const Row rows[] = {
        {10, "the reference: few pending"},
        {10000, "a pay centre down for long: the same cost per receipt"},
    };
    uintmax_t recordBytes[2] = {};
    uintmax_t settleBytes[2] = {};
    for (size_t r = 0; r < std::size(rows); ++r) {
        SCOPED_TRACE(rows[r].why);
        writePending(rows[r].pending);

        // A launch: a manager reads what is pending, once. The reference is
        // one read of the file as it stands, in the same run.
        const double reference = cpuSecondsOf([] { EXPECT_TRUE(ReceiptFiles::localTransactionList()); });
        const double launch = cpuSecondsOf([] { XXInAppPurchseManager::defaultManager().reloadForTesting(); });
        EXPECT_EQ(XXInAppPurchseManager::defaultManager().records().count(), rows[r].pending);
        EXPECT_LT(launch, 3 * reference + 0.05) << "CPU seconds to launch, against " << reference
                                                << " s for one read of the file";
        std::printf("%zu pending: launch %.3f s CPU, one read of the file %.3f s\n", rows[r].pending, launch,
                    reference);

        auto records = freshRecords();
        records.load();
        const FileState before = receiptsFile();
        const double record = cpuSecondsOf([&] {
            EXPECT_EQ(records.record(receipt("N1", 1001)), PurchaseRecords::Recorded::Durable);
        });
        const FileState recorded = receiptsFile();
        EXPECT_LT(record, 0.1) << "CPU seconds to record one receipt";
        EXPECT_EQ(recorded.inode, before.inode) << "the file was written whole";
        recordBytes[r] = recorded.size - before.size;

        records.remove("N1");
        const FileState settled = receiptsFile();
        EXPECT_EQ(settled.inode, before.inode) << "the file was written whole";
        settleBytes[r] = settled.size - recorded.size;
        EXPECT_EQ(records.count(), rows[r].pending);
    }
    EXPECT_LT(recordBytes[0], 2048u);
    EXPECT_EQ(recordBytes[1], recordBytes[0]);
    EXPECT_LT(settleBytes[0], 256u);
    EXPECT_EQ(settleBytes[1], settleBytes[0]);
}

TEST_F(PendingReceiptsCost, DrainingIsLinear)
{
    struct Drained {
        double cpu;
        uintmax_t bytes;
    };
    auto drainAll = [](size_t count) {
        writePending(count);
        auto records = freshRecords();
        records.load();
        const uintmax_t before = receiptsFile().size;
        const double cpu = cpuSecondsOf([&] {
            for (size_t i = 0; i < count; ++i)
                records.remove(idOf(i));
        });
        EXPECT_EQ(records.count(), 0u);
        EXPECT_TRUE(ReceiptFiles::localTransactionList()->empty());
        return Drained{cpu, receiptsFile().size - before};
    };
    const Drained small = drainAll(1000);
    const Drained large = drainAll(10000);
    // Ten times the receipts: ten times the bytes, exactly one removal each.
    EXPECT_EQ(large.bytes, 10 * small.bytes) << "bytes per settlement grew with what was pending";
    // And about ten times the CPU; a cost that grew with what is pending
    // would take about a hundred times.
    EXPECT_LT(large.cpu, 30 * std::max(small.cpu, 1e-3)) << small.cpu << " s for 1,000, " << large.cpu << " s for 10,000";
}

// The receipts and buyers files of an older build (keyed archives written
// whole): read at launch, turned into records, and nothing lost; the next
// purchase is one more entry and everything is credited to its buyer.
TEST_F(PendingReceiptsCost, AnOlderBuildsFilesAreReadAndKept)
{
    const auto documents = platform::AppHome::documents();
    ReceiptFiles::ArchivedDictionary older;
    for (const char* id : {"OB1", "OB2", "OB3"})
        older[id] = receipt(id, 1001);
    ASSERT_TRUE(platform::KeyedArchiver::archiveRootObject(older, documents / "path_tansactionList"));
    ASSERT_TRUE(platform::KeyedArchiver::archiveRootObject(nlohmann::json{{"com.brisel.InAppPurchase.one", "1001"}},
                                                           documents / "path_productList"));

    auto& manager = XXInAppPurchseManager::defaultManager();
    manager.reloadForTesting();
    EXPECT_EQ(manager.records().count(), 3u);
    EXPECT_EQ(ReceiptFiles::localProductList(),
              (ReceiptFiles::ProductBuyers{{"com.brisel.InAppPurchase.one", "1001"}}));
    manager.addTransactionObserver();
    ASSERT_TRUE(pump([&] { return manager.records().count() == 0 && !manager.isLoading(); }));
    EXPECT_EQ(m_world->balance(1001), peers::ServiceWorld::kStartBalance + 3 * 8400);
    std::set<std::string> sent;
    for (const auto& r : requestsTo("/paycenter/applepay.html")) {
        sent.insert(r.param("transaction_id"));
        EXPECT_EQ(r.param("hall_id"), "42");
    }
    EXPECT_EQ(sent, (std::set<std::string>{"OB1", "OB2", "OB3"}));
}

// A damaged receipts file is searched for receipts in time linear in its
// size, whatever its shape: here the opening of a receipt over and over with
// no closing brace anywhere, so that looking for each one's end would read
// the rest of the file again. Measured against a damaged file of the same
// size holding nothing that looks like a receipt, read in the same run.
TEST_F(PendingReceiptsCost, ADamagedFileShapedToBeSearchedOverAndOverIsReadInLinearTime)
{
    SKIP_COST_BOUNDS_UNDER_THREAD_SANITIZER();
    constexpr size_t kSize = 2 * 1024 * 1024;
    const auto path = platform::AppHome::documents() / "path_tansactionList";
    auto launchWithDamaged = [&](const std::string& bytes) {
        EXPECT_TRUE(platform::files::writeAtomic(path, bytes));
        auto records = freshRecords();
        const double cpu = cpuSecondsOf([&] { records.load(); });
        EXPECT_EQ(records.count(), 0u);
        return cpu;
    };
    std::string shaped;
    while (shaped.size() < kSize)
        shaped += "{\"product_id\":";
    const double junk = launchWithDamaged(std::string(shaped.size(), 'x'));
    const double openings = launchWithDamaged(shaped);
    EXPECT_LT(openings, 25 * junk + 0.1) << "junk " << junk << " s, receipt openings " << openings << " s";
}
