// The key agreement on a loaded machine: the kernel's modulus thread may not
// have run by the login's answer. Stage 1 waits for the modulus well past
// the seconds such a machine takes, and the room it enters stays: its
// envelopes open, and nothing is lost.
#include "RecordingProcess.h"

#include "RoomKernel/crypt/MyCryptLib.h"
#include "RoomKernel/interface/IBaseKernel.h"
#include "RoomKernel/kernel/CKernel.h"
#include "peers/RoomRecords.h"
#include "peers/RoomServerPeer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

using namespace std::chrono_literals;

namespace {

// The key library of a slow machine: its modulus is made once the test
// lets it go.
class HeldModulus : public MyCryptLib {
public:
    int32_t PrepareModulus(uint8_t*& apOut, int32_t& aiWordCount) override
    {
        {
            std::unique_lock<std::mutex> lock(m_oMutex);
            m_oReleased.wait(lock, [this] { return mbReleased; });
        }
        return MyCryptLib::PrepareModulus(apOut, aiWordCount);
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(m_oMutex);
        mbReleased = true;
        m_oReleased.notify_all();
    }

private:
    std::mutex m_oMutex;
    std::condition_variable m_oReleased;
    bool mbReleased = false;
};

// Longer than the 5 s the kernel once waited: a loaded machine's modulus
// thread came that late.
constexpr auto kModulusLate = 8s;
// The sandbox's room server waits this long for each stage.
constexpr auto kServerStageWait = 20s;

class KeyAgreementWait : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto library = std::make_unique<HeldModulus>();
        held = library.get();
        kernel = std::make_unique<CKernel>(std::move(library));
        process = std::make_unique<RecordingProcess>(*kernel);
        kernel->SetProcess(process.get());
        void* p = nullptr;
        ASSERT_TRUE(kernel->GetInterface(IBaseKernel::INTERFACE_ID, &p));
        base = static_cast<IBaseKernel*>(p);
        base->Init("2.45.390", 0, 160);
        kernel->SetUserInfo(1001, "alice", "secret", 7, 11, 12, 1234, 14);
    }
    // The kernel waits for its modulus thread as it goes.
    void TearDown() override
    {
        held->Release();
        kernel.reset();
    }

    HeldModulus* held = nullptr;
    std::unique_ptr<CKernel> kernel;
    std::unique_ptr<RecordingProcess> process;
    peers::RoomServerPeer peer;
    IBaseKernel* base = nullptr;
};

} // namespace

TEST_F(KeyAgreementWait, AModulusReadySecondsAfterTheLoginStillAgreesAndTheRoomStays)
{
    ASSERT_NE(base->LoginRoom(42, peer.host().c_str(), peer.port(), "", "device-xyz", 0), 0);
    ASSERT_TRUE(peer.waitForLogin());
    ASSERT_TRUE(peer.sendLoginReply({ .token = 5, .type = 0 }));
    ASSERT_FALSE(process->WaitFor("OnLoginSucc").empty());
    // No stage 1 without a modulus: an empty one would make the server's
    // answer useless.
    EXPECT_FALSE(peer.waitForRecord(peers::rid::KeyExchange, kModulusLate).has_value());
    held->Release();

    const auto agreed = peer.runKeyAgreement(kServerStageWait);
    ASSERT_TRUE(agreed.ok()) << agreed.error << ": stage 1 was given up before the modulus came";
    EXPECT_EQ(agreed.userId, 1001);
    ASSERT_TRUE(peer.sendEnveloped(peers::encodeChat({ .roomId = 42, .fromUserId = 8, .content = "sealed" })));
    EXPECT_FALSE(process->WaitFor("OnChatMessage type=0 from=8 to=0 mood= control= content=sealed").empty())
        << "the session key opens the room's envelopes";
    ASSERT_TRUE(peer.sendChat({ .roomId = 42, .fromUserId = 9, .content = "still here" }));
    EXPECT_FALSE(process->WaitFor("OnChatMessage type=0 from=9 to=0 mood= control= content=still here").empty());
    EXPECT_TRUE(peer.isConnected());
    EXPECT_EQ(process->Count("OnConnetAborted"), 0u) << "the room was lost";
}
