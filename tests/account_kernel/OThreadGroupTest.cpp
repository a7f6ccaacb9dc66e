#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "account_kernel/thread/OThreadGroup.h"
#include "RoomKernel/base/ThreadGroup/CEvent.h"

namespace {

// A worker as the kernel writes them: waits on its owner's event, checks the
// group's stop flag at every turn (and at least every 10 ms, for a stop
// that comes without a wake-up, as the group's destructor's does).
struct Worker {
    CEvent oEvent;
    std::atomic<int> iReturned { 0 };
    std::atomic<void*> pSeenArg { nullptr };

    static void* Run(void* apRecord)
    {
        auto* pRecord = static_cast<STRU_OTHREAD_RECORD*>(apRecord);
        // The argument is the record's first field.
        auto* pSelf = *static_cast<Worker**>(apRecord);
        pSelf->pSeenArg = pRecord->pArg;
        while (!pRecord->pGroup->IsStopping()) {
            pSelf->oEvent.WaitFor([&] { return pRecord->pGroup->IsStopping(); }, 10);
        }
        ++pSelf->iReturned;
        return nullptr;
    }
};

} // namespace

TEST(OThreadGroup, StopOnANeverStartedGroupAnswersOne)
{
    OThreadGroup group;
    EXPECT_EQ(group.Stop(), 1);
    EXPECT_TRUE(group.IsStopping());
}

TEST(OThreadGroup, StartedThreadSeesItsArgumentAndStopJoinsIt)
{
    Worker worker;
    worker.oEvent.Init(true);
    OThreadGroup group;
    EXPECT_EQ(group.Start(&Worker::Run, &worker, 1, "NetWorkThread"), 1);
    EXPECT_FALSE(group.IsStopping());
    // Stop wakes the worker through the caller's wake-up and joins it: once
    // it returns the worker has returned from its function.
    EXPECT_EQ(group.Stop([&] { worker.oEvent.Set(); }), 1);
    EXPECT_EQ(worker.pSeenArg.load(), &worker);
    EXPECT_EQ(worker.iReturned.load(), 1);

    // Start after stop runs a new thread.
    worker.oEvent.Reset();
    worker.pSeenArg = nullptr;
    group.Start(&Worker::Run, &worker, 1, "NetWorkThread");
    group.Stop([&] { worker.oEvent.Set(); });
    EXPECT_EQ(worker.pSeenArg.load(), &worker);
    EXPECT_EQ(worker.iReturned.load(), 2);
}

TEST(OThreadGroup, DestructionJoinsWhatRuns)
{
    Worker worker;
    worker.oEvent.Init(true);
    {
        OThreadGroup group;
        group.Start(&Worker::Run, &worker, 1, "CheckPackThreadFunc");
    }
    // The worker has returned; touching it here races with nothing.
    EXPECT_EQ(worker.pSeenArg.load(), &worker);
    EXPECT_EQ(worker.iReturned.load(), 1);
}
