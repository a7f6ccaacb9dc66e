// A process killed while it compacts the receipts file (the new copy written,
// not yet renamed over the file) leaves that copy beside it: the next launch
// removes it, and every pending receipt is still there and credited once.
#include "PaymentFixture.h"

#include "payment/XXInAppPurchaseTransactionItem.h"

#include "support/ChildCase.h"

#include "platform/AppHome.h"
#include "platform/Files.h"

#include <csignal>
#include <filesystem>
#include <set>

using namespace payment_test;

namespace {

constexpr const char* kCompactingCase = "CompactionLeftoverChild.DISABLED_KilledWhileCompacting";

std::set<std::string> leftovers()
{
    std::set<std::string> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(platform::AppHome::documents(), ec)) {
        const std::string name = entry.path().filename().string();
        // The file's lock stays; the copies carry six characters of their own.
        if (name.starts_with(".path_tansactionList.") && name != ".path_tansactionList.lock")
            found.insert(name);
    }
    return found;
}

class CompactionLeftover : public CurrentPurchaseTest {};

} // namespace

// The child: on the home the parent gives, records the pending receipt
// VELMORA_PAY_PENDING, then purchases settled one after the other until the
// file is compacted; killed as the compacted copy is synced, before its rename.
TEST(CompactionLeftoverChild, DISABLED_KilledWhileCompacting)
{
    const std::string home = childEnv("VELMORA_PAY_HOME");
    ASSERT_FALSE(home.empty()) << "run by CompactionLeftover.AKillDuringCompactionLeavesNothingAfterTheNextLaunch";
    platform::AppHome::setHome(home);
    PurchaseRecords records("XXInAppPurchaseTransactionItem", "",
                            [] { return std::make_shared<XXInAppPurchaseTransactionItem>(); });
    records.load();
    const auto item = [](const std::string& id) {
        auto made = std::make_shared<XXInAppPurchaseTransactionItem>();
        made->setTransactionID(id);
        made->setTheproductIdentifier(PaymentTest::kPackage);
        made->setTransactionReciept(platform::SKPaymentTransaction::receiptFor(PaymentTest::kPackage, id, 1));
        made->setUserID(peers::ServiceWorld::kAccountId);
        return made;
    };
    ASSERT_EQ(records.record(item(childEnv("VELMORA_PAY_PENDING"))), PurchaseRecords::Recorded::Durable);
    platform::files::setSyncHookForTesting([](const std::filesystem::path& path) {
        if (path.filename() == "path_tansactionList")
            ::raise(SIGKILL);
    });
    for (int i = 0; i < 20000; ++i) {
        const std::string id = "settled" + std::to_string(i);
        ASSERT_EQ(records.record(item(id)), PurchaseRecords::Recorded::Durable);
        records.remove(id);
    }
    FAIL() << "never compacted";
}

TEST_F(CompactionLeftover, AKillDuringCompactionLeavesNothingAfterTheNextLaunch)
{
    const std::vector<std::string> pending = {"P1", "P2", "P3"};
    for (const auto& id : pending) {
        EXPECT_EQ(test_support::runCaseInChild(kCompactingCase, {"VELMORA_PAY_HOME=" + platform::AppHome::home().string(),
                                                                 "VELMORA_PAY_PENDING=" + id},
                                               std::chrono::seconds(120)),
                  -1)
            << "the child was to be killed";
    }
    ASSERT_FALSE(leftovers().empty()) << "no kill came during a compaction";

    countCredits();
    relaunch();
    EXPECT_EQ(leftovers(), std::set<std::string>{}) << "compaction's copies left after a launch";
    launch();
    ASSERT_TRUE(pump([&] { return current().records().count() == 0 && !current().isLoading(); }))
        << current().records().count() << " left";
    // Each child was killed with its last settled purchase recorded and not
    // yet removed: that one is pending too. Each is credited once.
    const auto credited = credits();
    for (const auto& id : pending)
        EXPECT_EQ(credited.count(id + "@1001"), 1u) << id;
    EXPECT_EQ(std::set<std::string>(credited.begin(), credited.end()).size(), credited.size()) << "credited twice";
}
