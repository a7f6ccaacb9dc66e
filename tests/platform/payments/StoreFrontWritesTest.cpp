// The store's file against its own writer: a change made while the writer
// is writing an earlier one reaches the file with the next write, and a read
// of the file that the writer overtook never brings back what was changed.
#include "platform/Files.h"
#include "platform/MainLoop.h"
#include "platform/storekit/SKPaymentTransaction.h"
#include "platform/storekit/StoreFront.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

using namespace platform;

namespace {

class StoreFrontWrites : public ::testing::Test {
protected:
    void SetUp() override
    {
        MainLoop::main().bindToCurrentThread();
        StoreFront::shared().reset();
    }
    void TearDown() override
    {
        files::setSyncHookForTesting({});
        StoreFront::shared().reset();
    }
    static SKPaymentTransactionPtr bought(const std::string& id)
    {
        return SKPaymentTransaction::make(SKPaymentTransactionState::Purchased, SKPayment{"com.a.one"}, id);
    }
    static std::set<std::string> unfinishedIds()
    {
        std::set<std::string> ids;
        for (const auto& t : StoreFront::shared().unfinishedTransactions())
            ids.insert(t->transactionIdentifier.value_or(""));
        return ids;
    }
};

// Holds the first sync of the store's file (its writer inside a write) until opened.
class HeldWrite {
public:
    void install()
    {
        files::setSyncHookForTesting([state = m_state](const std::filesystem::path& path) {
            if (path.filename() != "transactions.json")
                return;
            std::unique_lock lock(state->mutex);
            if (state->held++ > 0)
                return;
            state->changed.notify_all();
            state->changed.wait_for(lock, std::chrono::seconds(30), [&] { return state->open; });
        });
    }
    bool waitUntilHeld()
    {
        std::unique_lock lock(m_state->mutex);
        return m_state->changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_state->held > 0; });
    }
    void open()
    {
        std::lock_guard lock(m_state->mutex);
        m_state->open = true;
        m_state->changed.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        int held = 0;
        bool open = false;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace

TEST_F(StoreFrontWrites, AChangeMadeWhileTheWriterWritesReachesTheFile)
{
    struct Row {
        const char* name;
        bool finish;  // the change: the transaction finished, else a new one remembered
    };
    const Row rows[] = {{"a transaction remembered", false}, {"a transaction finished", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto& store = StoreFront::shared();
        store.reset();
        const auto first = bought("100");
        const auto second = bought("200");
        if (row.finish) {
            store.rememberUnfinished(second);
            store.settleForTesting();
        }
        HeldWrite held;
        held.install();
        store.rememberUnfinished(first);
        ASSERT_TRUE(held.waitUntilHeld());
        // The writer is inside its write of the first change.
        if (row.finish)
            store.forgetUnfinished(second);
        else
            store.rememberUnfinished(second);
        held.open();
        store.settleForTesting();
        files::setSyncHookForTesting({});

        // As the next run finds the file.
        store.relaunchForTesting();
        const std::set<std::string> expected =
            row.finish ? std::set<std::string>{"100"} : std::set<std::string>{"100", "200"};
        EXPECT_EQ(unfinishedIds(), expected);
    }
}

// One thread reads the store's unfinished transactions over and over while
// the writer writes one finish after the other: no read returns one already
// finished.
TEST_F(StoreFrontWrites, AReadOvertakenByAWriteNeverBringsBackAFinishedTransaction)
{
    auto& store = StoreFront::shared();
    // Many entries: each read of the file takes a while, so writes land in the middle of reads.
    constexpr int kTransactions = 200;
    std::vector<SKPaymentTransactionPtr> all;
    for (int i = 0; i < kTransactions; ++i) {
        all.push_back(bought(std::to_string(1000 + i)));
        store.rememberUnfinished(all.back());
    }
    store.settleForTesting();

    std::atomic<int> finishedUpTo{-1};
    std::atomic<bool> done{false};
    std::atomic<int> seenAgain{-1};
    std::thread reader([&] {
        while (!done) {
            // What was finished before this read started must not be in it.
            const int upTo = finishedUpTo;
            for (const auto& t : store.unfinishedTransactions()) {
                const int index = std::stoi(*t->transactionIdentifier) - 1000;
                if (index <= upTo)
                    seenAgain = index;
            }
        }
    });
    constexpr int kFinished = 40;
    for (int i = 0; i < kFinished && seenAgain < 0; ++i) {
        store.forgetUnfinished(all[size_t(i)]);
        finishedUpTo = i;
        store.settleForTesting();
    }
    done = true;
    reader.join();
    EXPECT_EQ(seenAgain, -1) << "transaction " << 1000 + seenAgain << " read back after it was finished";
    EXPECT_EQ(unfinishedIds().size(), size_t(kTransactions - kFinished));
}
