// The kernel object without a server: the factory, interfaces by id, the user
// record and its digest, and a connection that cannot be started.
#include "RoomKernel/interface/IBaseKernel.h"
#include "RoomKernel/kernel/CKernel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

// GetSdkKernel returns the address of the caller's pointer, so its result tells nothing about the
// kernel itself. Sharing is proved by comparing the two pointers it filled.
TEST(KernelObject, FactoryHandsOutOneKernel)
{
    ISdkKernel* first = nullptr;
    ISdkKernel* second = nullptr;
    EXPECT_EQ(GetSdkKernel(&first), &first);
    GetSdkKernel(&second);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
}

TEST(KernelObject, InterfacesByIdAndNothingElse)
{
    CKernel kernel;
    // The pointer starts as a non-null dummy, here and for every id below, so a refusal passes
    // only if GetInterface itself writes null.
    void* p = reinterpret_cast<void*>(0x1);
    EXPECT_TRUE(kernel.GetInterface(IBaseKernel::INTERFACE_ID, &p));
    EXPECT_NE(p, nullptr);
    for (int32_t id : { 0, 99, 101, 500, -1 }) {
        p = reinterpret_cast<void*>(0x1);
        EXPECT_FALSE(kernel.GetInterface(id, &p)) << id;
        EXPECT_EQ(p, nullptr) << id;
    }
}

TEST(KernelObject, HeartbeatPeriodDefaultsToTwentySeconds)
{
    CKernel kernel;
    EXPECT_EQ(kernel.GetHeartbeatPeriod(), 20000);
    kernel.SetHeartbeatPeriod(500);
    EXPECT_EQ(kernel.GetHeartbeatPeriod(), 500);
}

// The digest is 32 hex characters; the record drops the first five and the last three, which
// leaves 24. For the empty text "d41d8" and "27e" go.
TEST(KernelObject, UserRecordKeepsDigestCharactersFiveToTwentyEight)
{
    CKernel kernel;
    kernel.SetUserInfo(5, "bob", "", 2, 1, 2, 3, 4);
    // MD5 of the empty text is d41d8cd98f00b204e9800998ecf8427e.
    EXPECT_EQ(kernel.GetUserInfo().strPasswordDigest, "cdb02797d66f5cf41931572d");
    kernel.SetUserInfo(5, "bob", "abc", 2, 1, 2, 3, 4);
    // MD5 of "abc" is 900150983cd24fb0d6963f7d28e17f72.
    EXPECT_EQ(kernel.GetUserInfo().strPasswordDigest, "095a5889beb35f204e162290");
    EXPECT_EQ(kernel.GetUserInfo().iReceivedGiftLevel, 4);
}

// LoginRoom answers 0, yet the room id stays 42 until Logout clears it, so a failed start must not
// be taken for a kernel without a room. The short sleep gives late background work a chance to
// show before IsIdle is asked.
TEST(KernelObject, ConnectionThatCannotStartSendsNothingAndStaysIdle)
{
    CKernel kernel;
    void* p = nullptr;
    ASSERT_TRUE(kernel.GetInterface(IBaseKernel::INTERFACE_ID, &p));
    auto* base = static_cast<IBaseKernel*>(p);
    kernel.SetUserInfo(1001, "alice", "pw", 0, 0, 0, 0, 0);
    EXPECT_EQ(base->LoginRoom(42, "not-an-address", 5000, "", "dev", 0), 0);
    EXPECT_EQ(kernel.GetRoomKernel().GetRoomId(), 42) << "the host logs out after its own time-out";
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(kernel.IsIdle());
    base->Logout(42);
    EXPECT_EQ(kernel.GetRoomKernel().GetRoomId(), 0);
}
