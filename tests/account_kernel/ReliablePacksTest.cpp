#include <gtest/gtest.h>

#include <memory>

#include "KernelTestSupport.h"
#include "account_kernel/kernel/CNeedReplyPackMng.h"

using namespace account_test;

namespace {

class ReliablePacks : public ::testing::Test {
protected:
    // The workers stay idle (never started) unless a test starts them; the
    // test runs the passes itself at the seconds it chooses.
    std::unique_ptr<OPackRecord> Pack(uint16_t sequence, int32_t resends)
    {
        auto record = std::make_unique<OPackRecord>();
        record->wSequence = sequence;
        record->iTimeOut = 5;
        record->iResendCount = resends;
        return record;
    }
    // Check passes once a second from the current second to `until`,
    // sending whatever each pass queues; the seconds a resend left at.
    std::vector<int64_t> RunUntil(int64_t until)
    {
        std::vector<int64_t> at;
        for (; clock() / 1000 <= until; clock.AdvanceSeconds(1)) {
            manager.CheckPass();
            const size_t before = service.Resent().size();
            while (manager.GetResendCount() > 0) manager.ResendPass();
            if (service.Resent().size() > before) at.push_back(clock() / 1000);
        }
        return at;
    }

    TestClock clock;
    RecordingService service;
    CNeedReplyPackMng manager { &service, [this] { return clock(); } };
};

} // namespace

TEST_F(ReliablePacks, QueryIsResentTwiceThenDropped)
{
    manager.AddNeedReplyPack(*Pack(9, 2));   // at second 100
    EXPECT_EQ(RunUntil(117), (std::vector<int64_t> { 106, 112 }));
    EXPECT_EQ(manager.GetPendingCount(), 1u);
    RunUntil(118);
    EXPECT_EQ(manager.GetPendingCount(), 0u) << "dropped at 118";
    EXPECT_EQ(service.Resent(), (std::vector<uint16_t> { 9, 9 }));
}

TEST_F(ReliablePacks, LoginIsResentThreeTimesThenDropped)
{
    manager.AddNeedReplyPack(*Pack(1, 3));
    EXPECT_EQ(RunUntil(123), (std::vector<int64_t> { 106, 112, 118 }));
    EXPECT_EQ(manager.GetPendingCount(), 1u);
    RunUntil(124);
    EXPECT_EQ(manager.GetPendingCount(), 0u);
}

TEST_F(ReliablePacks, AReplyBeforeTheTimeOutStopsEveryResend)
{
    manager.AddNeedReplyPack(*Pack(5, 2));
    RunUntil(105);
    manager.RemoveNeedReplyPack(5);
    manager.RemoveNeedReplyPack(6);   // not pending: nothing happens
    EXPECT_TRUE(RunUntil(130).empty());
}

TEST_F(ReliablePacks, ResendCountZeroIsDroppedAtItsFirstTimeOut)
{
    manager.AddNeedReplyPack(*Pack(5, 0));
    EXPECT_TRUE(RunUntil(106).empty());
    EXPECT_EQ(manager.GetPendingCount(), 0u);
}

TEST_F(ReliablePacks, ARepeatedSequenceReplacesTheOlderPack)
{
    auto first = Pack(7, 2);
    first->wDataLen = 1;
    manager.AddNeedReplyPack(*first);
    clock.AdvanceSeconds(3);
    manager.AddNeedReplyPack(*Pack(7, 0));   // at 103, no resends
    EXPECT_EQ(manager.GetPendingCount(), 1u);
    EXPECT_TRUE(RunUntil(120).empty()) << "only the newer pack, without resends, is kept";
}

TEST_F(ReliablePacks, StopThenStartEmptiesBothLists)
{
    manager.Start();
    manager.AddNeedReplyPack(*Pack(1, 2));
    manager.AddNeedReplyPack(*Pack(2, 2));
    manager.Stop();
    EXPECT_EQ(manager.GetPendingCount(), 0u);
    EXPECT_EQ(manager.GetResendCount(), 0u);
    // Registered while stopped: kept, and checked once running again.
    manager.AddNeedReplyPack(*Pack(3, 2));
    manager.Start();
    EXPECT_EQ(manager.GetPendingCount(), 1u);
    manager.Stop();
}
