// The kernel object with a recording host, alice (1001) as its user, and the
// loopback room server to log into: the fixture of the kernel's login and
// connection cases. One test thread; the kernel's own thread calls into the
// host.
#pragma once

#include "RecordingProcess.h"

#include "RoomKernel/interface/IBaseKernel.h"
#include "RoomKernel/kernel/CKernel.h"
#include "peers/RoomServerPeer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

class KernelLogin : public ::testing::Test {
protected:
    void SetUp() override
    {
        kernel->SetProcess(&process);
        void* p = nullptr;
        ASSERT_TRUE(kernel->GetInterface(IBaseKernel::INTERFACE_ID, &p));
        base = static_cast<IBaseKernel*>(p);
        base->Init("2.45.390", 0, 160);
        kernel->SetUserInfo(1001, "alice", "secret", 7, 11, 12, 1234, 14);
    }

    // The kernel goes first: its thread calls into the process.
    void TearDown() override { kernel.reset(); }

    int32_t Login(int32_t roomId = 42, int64_t anchorId = 0)
    {
        return base->LoginRoom(roomId, peer.host().c_str(), peer.port(), "", "device-xyz", anchorId);
    }

    // Logged in with a reply of type 0; stage 1 of the key agreement has
    // arrived and waits for the peer's answer.
    void LoggedIn()
    {
        ASSERT_NE(Login(), 0);
        ASSERT_TRUE(peer.waitForLogin());
        ASSERT_TRUE(peer.sendLoginReply({ .token = 5, .type = 0 }));
        ASSERT_FALSE(process.WaitFor("OnLoginSucc").empty());
        ASSERT_TRUE(peer.waitForRecordCount(peers::rid::KeyExchange, 1));
    }

    // A chat line through the room that everything sent before it has passed.
    void Barrier(const std::string& tag)
    {
        ASSERT_TRUE(peer.sendChat({ .roomId = 42, .fromUserId = 9, .content = tag }));
        ASSERT_FALSE(process.WaitFor("OnChatMessage type=0 from=9 to=0 mood= control= content=" + tag).empty());
    }

    std::unique_ptr<CKernel> kernel = std::make_unique<CKernel>();
    RecordingProcess process { *kernel };
    peers::RoomServerPeer peer;
    IBaseKernel* base = nullptr;
};
