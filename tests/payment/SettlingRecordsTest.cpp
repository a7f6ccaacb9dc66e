// What settles a purchase, and what does not: a purchase whose receipt's
// sync failed stays unfinished in the store until its receipt is written and
// synced again, whatever other change syncs meanwhile; and the removal of one
// receipt never settles another whose id begins the same.
#include "RecordSyncFixture.h"

#include "payment/ReceiptFiles.h"
#include "payment/XXInAppPurchaseTransactionItem.h"

#include "foundation/VMUitily.h"
#include "platform/AppHome.h"
#include "platform/Files.h"
#include "platform/MainLoop.h"
#include "platform/RecordFile.h"
#include "platform/storekit/SKPaymentQueue.h"
#include "platform/storekit/StoreFront.h"

#include <condition_variable>
#include <mutex>

using namespace payment_test;

namespace {

class SettlingRecords : public RecordSyncTest {};

// The receipts file's first sync fails once let through; the buyers file's
// syncs are held while asked to be, then work.
class ScriptedSyncs {
public:
    void install()
    {
        platform::records::setSyncHookForTesting([state = m_state](const std::filesystem::path& path) {
            std::unique_lock lock(state->mutex);
            const auto bound = std::chrono::seconds(30);
            if (path.filename() == "path_tansactionList") {
                if (state->receiptSyncs++ > 0)
                    return true;
                state->changed.wait_for(lock, bound, [&] { return state->failReceipts; });
                return false;
            }
            state->changed.wait_for(lock, bound, [&] { return !state->holdBuyers; });
            return true;
        });
    }
    void failReceiptSync() { set([](State& s) { s.failReceipts = true; }); }
    void holdBuyers(bool hold) { set([hold](State& s) { s.holdBuyers = hold; }); }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        int receiptSyncs = 0;
        bool failReceipts = false;
        bool holdBuyers = false;
    };
    template <typename Change>
    void set(Change change)
    {
        std::lock_guard lock(m_state->mutex);
        change(*m_state);
        m_state->changed.notify_all();
    }
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace

// The purchase's sync fails; before that is heard, another change (a buyer
// noted) is written and its sync works. The purchase stays unfinished: its
// own bytes may not be on disk. Written again and synced, it is finished.
TEST_F(SettlingRecords, APurchaseWhoseSyncFailedIsNotFinishedByAnotherChangesSync)
{
    launch();
    m_peer.fail("POST", kPayCentre, peers::HttpPeerFailure::ServerError);
    ScriptedSyncs syncs;
    syncs.install();
    buy("F1");
    settleAfter(1);
    syncs.failReceiptSync();
    platform::records::flush();

    // The failure is not heard yet (nothing ran on the main loop): a round
    // now waits for the next syncs, which take the buyers file only.
    m_peer.hold("POST", kPayCentre);
    syncs.holdBuyers(true);
    ASSERT_TRUE(ReceiptFiles::recodeProductAtDocuments(kTier, "1001"));
    current().verifyPendingReceipts();
    syncs.holdBuyers(false);
    platform::records::flush();
    platform::MainLoop::main().drain();
    EXPECT_FALSE(finished("F1")) << "finished though its receipt's sync failed";

    m_peer.release("POST", kPayCentre);
    ASSERT_TRUE(pump([&] { return finished("F1"); })) << "never finished once written again";
}

// A rescued receipt "1000" beside the whole removal of "10001" (its id
// begins the same): the receipt is still pending, and credited.
TEST_F(SettlingRecords, TheRemovalOfAnotherReceiptNeverSettlesARescuedOne)
{
    PurchaseRecords records("XXInAppPurchaseTransactionItem", "",
                            [] { return std::make_shared<XXInAppPurchaseTransactionItem>(); });
    records.load();
    for (const char* id : {"1000", "10001"}) {
        auto item = std::make_shared<XXInAppPurchaseTransactionItem>();
        item->setTransactionID(id);
        item->setTheproductIdentifier(kPackage);
        item->setTransactionReciept(platform::SKPaymentTransaction::receiptFor(kPackage, id, 1));
        item->setUserID(kBuyerA);
        ASSERT_EQ(records.record(item), PurchaseRecords::Recorded::Durable);
    }
    records.remove("10001");
    ASSERT_TRUE(ReceiptFiles::recodeProductAtDocuments(kPackage, std::to_string(kBuyerA)));
    platform::records::flush();

    // The last byte of "1000"'s record damaged: its receipt's text still reads.
    const auto path = platform::AppHome::documents() / "path_tansactionList";
    auto bytes = platform::files::read(path);
    ASSERT_TRUE(bytes);
    std::string text(bytes->begin(), bytes->end());
    const size_t at = text.find("\"transaction_id\":\"1000\"");
    ASSERT_NE(at, std::string::npos);
    const size_t next = text.find("\x1eVR", at);
    ASSERT_NE(next, std::string::npos);
    text[next - 1] = char(text[next - 1] ^ 0x5a);
    ASSERT_TRUE(platform::files::writeAtomic(path, text));

    countCredits();
    relaunch();
    launch();
    ASSERT_TRUE(pump([&] { return current().records().count() == 0 && !current().isLoading(); }))
        << current().records().count() << " left";
    EXPECT_EQ(credits(), (std::multiset<std::string>{"1000@1001"})) << "the rescued receipt was taken as settled";
}
