#include "platform/OperationQueue.h"

#include "platform/MainLoop.h"
#include "support/ThrownWork.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <stdexcept>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using platform::OperationQueue;

namespace {

// A gate operations can wait on (bounded, so a fault fails instead of hanging).
class Gate {
public:
    void open()
    {
        std::lock_guard<std::mutex> guard(lock_);
        open_ = true;
        cv_.notify_all();
    }
    bool wait()
    {
        std::unique_lock<std::mutex> lk(lock_);
        return cv_.wait_for(lk, 10s, [this] { return open_; });
    }

private:
    std::mutex lock_;
    std::condition_variable cv_;
    bool open_ = false;
};

} // namespace

TEST(OperationQueue, SerialQueueRunsInOrderOneAtATime)
{
    OperationQueue queue("test.serial", OperationQueue::kSerial);
    EXPECT_EQ(queue.maxConcurrentOperationCount(), 1);
    std::vector<int> order;
    std::atomic<int> active{0};
    std::atomic<bool> overlapped{false};
    for (int i = 0; i < 500; ++i)
        queue.addOperation([&, i] {
            if (active.fetch_add(1) != 0)
                overlapped = true;
            order.push_back(i);
            active.fetch_sub(1);
        });
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(order.size(), 500u);
    for (int i = 0; i < 500; ++i)
        ASSERT_EQ(order[i], i);
}

TEST(OperationQueue, WidthBoundsTheOperationsRunningAtOnce)
{
    for (int width : {2, 3, 5}) {
        OperationQueue queue("test.width", width);
        std::mutex lock;
        std::condition_variable cv;
        int active = 0;
        int most = 0;
        bool full = false;
        for (int i = 0; i < width * 4; ++i)
            queue.addOperation([&] {
                std::unique_lock<std::mutex> lk(lock);
                most = std::max(most, ++active);
                if (active == width)
                    full = true;
                cv.notify_all();
                // Each of the first ones waits until the queue has been full once.
                cv.wait_for(lk, 10s, [&] { return full; });
                --active;
            });
        queue.waitUntilAllOperationsAreFinished();
        EXPECT_TRUE(full) << "width " << width << " never reached";
        EXPECT_EQ(most, width);
    }
}

TEST(OperationQueue, DefaultWidthRunsSeveralAtOnce)
{
    OperationQueue queue("test.default");
    EXPECT_GE(queue.maxConcurrentOperationCount(), 2);
    Gate bothIn;
    std::atomic<int> in{0};
    for (int i = 0; i < 2; ++i)
        queue.addOperation([&] {
            if (++in == 2)
                bothIn.open();
            EXPECT_TRUE(bothIn.wait());
        });
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(in.load(), 2);
}

TEST(OperationQueue, CancelAllDropsOperationsNotStarted)
{
    OperationQueue queue("test.cancel", OperationQueue::kSerial);
    Gate started, release;
    std::atomic<int> ran{0};
    queue.addOperation([&] {
        started.open();
        release.wait();
        ++ran;
    });
    for (int i = 0; i < 20; ++i)
        queue.addOperation([&] { ran += 100; });
    ASSERT_TRUE(started.wait());
    EXPECT_EQ(queue.operationCount(), 21u);
    queue.cancelAllOperations();
    EXPECT_EQ(queue.operationCount(), 1u);
    release.open();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(ran.load(), 1);
    // The queue keeps working after a cancel.
    queue.addOperation([&] { ++ran; });
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(ran.load(), 2);
}

TEST(OperationQueue, WaitReturnsOnlyWhenEverythingHasFinished)
{
    OperationQueue queue("test.wait", 4);
    queue.waitUntilAllOperationsAreFinished();  // empty: returns at once
    std::atomic<int> done{0};
    for (int i = 0; i < 64; ++i)
        queue.addOperation([&, i] {
            ++done;
            // Operations that add more work: the wait covers those too.
            if (i % 8 == 0)
                queue.addOperation([&] { ++done; });
        });
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(done.load(), 72);
    EXPECT_EQ(queue.operationCount(), 0u);
}

TEST(OperationQueue, WaitFromItsOwnOperationDoesNotDeadlock)
{
    OperationQueue queue("test.self", OperationQueue::kSerial);
    std::promise<void> returned;
    queue.addOperation([&] {
        queue.waitUntilAllOperationsAreFinished();
        returned.set_value();
    });
    EXPECT_EQ(returned.get_future().wait_for(10s), std::future_status::ready);
    queue.waitUntilAllOperationsAreFinished();
}

TEST(OperationQueue, ThrowingOperationLeavesTheQueueWorking)
{
    test_support::ThrowsExpected expected;
    OperationQueue queue("test.throw", OperationQueue::kSerial);
    std::atomic<bool> after{false};
    queue.addOperation([] { throw std::runtime_error("bad"); });
    queue.addOperation([&] { after = true; });
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(after);
    EXPECT_EQ(expected.caught(), 1u);
}

TEST(OperationQueue, DestroyingAQueueDropsWaitingWork)
{
    std::atomic<int> ran{0};
    Gate started, release;
    // Opens the gate when the queue drops the operation holding it, so the
    // running one can only finish after the destructor has begun.
    struct OpensOnDrop {
        Gate* gate = nullptr;
        ~OpensOnDrop()
        {
            if (gate)
                gate->open();
        }
    };
    {
        OperationQueue queue("test.destroy", OperationQueue::kSerial);
        queue.addOperation([&] {
            started.open();
            EXPECT_TRUE(release.wait());
            ++ran;
        });
        auto opener = std::make_shared<OpensOnDrop>();
        opener->gate = &release;
        queue.addOperation([opener, &ran] { ran += 100; });
        opener.reset();
        for (int i = 0; i < 10; ++i)
            queue.addOperation([&] { ran += 100; });
        ASSERT_TRUE(started.wait());
    }
    EXPECT_EQ(ran.load(), 1);
}

// An owner whose last reference an operation of its own queue held (a room
// client let go while its chat line was being sent) ends on that queue's
// worker: the queue goes from under the operation, which neither waits for
// itself nor ends the program, and the work still waiting is dropped.
TEST(OperationQueue, AQueueEndedByItsOwnOperationDropsTheRestAndEndsItsWorker)
{
    for (const int width : {OperationQueue::kSerial, 3}) {
        SCOPED_TRACE(width);
        Gate holding, ended, gone;
        struct Owner {
            Gate* gone = nullptr;
            std::unique_ptr<OperationQueue> queue;
            ~Owner()
            {
                queue.reset();
                gone->open();
            }
        };
        auto owner = std::make_shared<Owner>();
        owner->gone = &gone;
        owner->queue = std::make_unique<OperationQueue>("test.ownend", width);
        std::atomic<int> later{0};
        owner->queue->addOperation([&holding, &ended, held = std::weak_ptr<Owner>(owner).lock()]() mutable {
            holding.open();
            EXPECT_TRUE(ended.wait());
            held.reset();  // the last reference: the queue ends here, on its worker
        });
        ASSERT_TRUE(holding.wait());
        for (int i = 0; i < 5; ++i)
            owner->queue->addOperation([&later] { ++later; });
        // Nothing more may start while the one operation holds the worker.
        if (width == OperationQueue::kSerial) {
            EXPECT_EQ(later.load(), 0);
        }
        owner.reset();
        ended.open();
        EXPECT_TRUE(gone.wait());
        if (width == OperationQueue::kSerial) {
            EXPECT_EQ(later.load(), 0);
        }
    }
}

// The operation that ended its queue may still throw: what the worker says
// of it names the queue it ran on, which is gone by then.
TEST(OperationQueue, AnOperationThatEndsItsQueueAndThrowsIsToldOfWithoutTheQueue)
{
    test_support::ThrowsExpected expected;
    Gate gone;
    struct Owner {
        Gate* gone = nullptr;
        std::unique_ptr<OperationQueue> queue;
        ~Owner()
        {
            queue.reset();
            gone->open();
        }
    };
    auto owner = std::make_shared<Owner>();
    owner->gone = &gone;
    owner->queue = std::make_unique<OperationQueue>("test.ownend.throws", OperationQueue::kSerial);
    Gate release;
    owner->queue->addOperation([&release, held = std::weak_ptr<Owner>(owner).lock()]() mutable {
        EXPECT_TRUE(release.wait());
        held.reset();
        throw std::runtime_error("after its queue went");
    });
    owner.reset();
    release.open();
    EXPECT_TRUE(gone.wait());
    EXPECT_TRUE(expected.waitForCaught(1));
}

TEST(OperationQueue, BackgroundWorkReportsThroughTheMainLoop)
{
    auto& background = OperationQueue::background();
    EXPECT_EQ(&background, &OperationQueue::background());
    platform::MainLoop loop;
    loop.bindToCurrentThread();
    std::atomic<bool> workerWasMain{true};
    bool reportedOnMain = false;
    int reports = 0;
    for (int i = 0; i < 16; ++i)
        background.addOperation([&] {
            workerWasMain = workerWasMain && loop.isMainThread();
            loop.post(platform::sessionFree([&] {
                reportedOnMain = loop.isMainThread();
                ++reports;
            }));
        });
    EXPECT_TRUE(loop.runUntil([&] { return reports == 16; }, 10s));
    background.waitUntilAllOperationsAreFinished();
    EXPECT_FALSE(workerWasMain);
    EXPECT_TRUE(reportedOnMain);
}
