// The push-server client inside the kernel object against loopback push
// servers: the login frame, the answers to the login (redirect, refusal,
// retry), pushed messages in the three text types, reconnecting after a
// close with a growing delay, and the bound on redirects in a row.
#include "RecordHex.h"
#include "SinkRecorder.h"

#include "RoomKernel/interface/IMpsKernel.h"
#include "RoomKernel/kernel/CKernel.h"
#include "peers/PushServerPeer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

using namespace std::chrono_literals;
using namespace recordhex;

namespace {

constexpr int64_t kUserId = 0x0102030405060708;

class PushClient : public ::testing::Test {
protected:
    void SetUp() override
    {
        kernel->SetProcess(&sinks);
        void* p = nullptr;
        ASSERT_TRUE(kernel->GetInterface(IMpsKernel::INTERFACE_ID, &p));
        mps = static_cast<IMpsKernel*>(p);
        kernel->SetUserInfo(kUserId, "alice", "secret", 7, 1, 2, 3, 4);
    }

    void TearDown() override { kernel.reset(); }

    // Connected and logged in to `peer` (result 0).
    void LoggedIn(peers::PushServerPeer& peer)
    {
        ASSERT_EQ(mps->Connect(peer.host().c_str(), peer.port()), IMpsKernel::CONNECT_STARTED);
        auto login = peer.waitForLogin();
        ASSERT_TRUE(login);
        ASSERT_TRUE(login->ok()) << login->error;
        ASSERT_TRUE(peer.sendLoginAnswer(0));
    }

    std::unique_ptr<CKernel> kernel = std::make_unique<CKernel>();
    SinkRecorder sinks { *kernel };
    IMpsKernel* mps = nullptr;
    peers::PushServerPeer push;
};

TEST_F(PushClient, LoginFrameLayout)
{
    mps->SetConnectType(26);
    ASSERT_EQ(mps->Connect(push.host().c_str(), push.port()), IMpsKernel::CONNECT_STARTED);
    auto login = push.waitForLogin();
    ASSERT_TRUE(login);
    EXPECT_TRUE(login->ok()) << login->error;
    EXPECT_EQ(login->userId, kUserId);
    EXPECT_EQ(login->connectType, 26);
    EXPECT_EQ(login->value, 8194u);
    const auto records = push.records();
    ASSERT_EQ(records.size(), 1u);
    const Bytes& frame = records[0].frame;
    ASSERT_EQ(frame.size(), 44u);
    // 03, length 0x002C, 00 00, the 38-byte record (time left out), 07.
    auto part = [&](size_t from, size_t to) { return Hex(Bytes(frame.begin() + long(from), frame.begin() + long(to))); };
    EXPECT_EQ(part(0, 5), "03 00 2c 00 00");
    EXPECT_EQ(part(5, 9), "00 01 00 00");  // type 1, reserved zero
    const uint32_t time = uint32_t(frame[9]) << 24 | uint32_t(frame[10]) << 16 | uint32_t(frame[11]) << 8 | frame[12];
    EXPECT_NEAR(double(time), double(peers::mpsNow()), 5.0);
    EXPECT_EQ(Hex(Trim(frame, 13)),
              Hex(H("01 02 03 04 05 06 07 08 | 00 1a | 00 00 20 02 | 01 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 | 07")));
}

TEST_F(PushClient, NothingConnectsWithoutAUserOrAResolvableHost)
{
    kernel->SetUserInfo(0, "", "", 0, 0, 0, 0, 0);
    EXPECT_EQ(mps->Connect(push.host().c_str(), push.port()), IMpsKernel::CONNECT_NOT_STARTED);
    EXPECT_EQ(mps->Connect("no-such-host.invalid", push.port()), IMpsKernel::CONNECT_UNRESOLVED);
    EXPECT_FALSE(push.waitForConnection(300ms));
    EXPECT_EQ(push.connectionCount(), 0);
}

TEST_F(PushClient, PushedMessagesOfEachTextTypeReachTheSink)
{
    LoggedIn(push);
    const struct {
        uint8_t type;
        Bytes text;
    } messages[] = {
        { 0, H("e4 bd a0 e5 a5 bd 7b 22 61 22 3a 31 7d") },  // UTF-8 "你好" and a JSON tail
        { 1, H("c4 e3 ba c3 81 30 81 30") },                // GB18030, a four-byte sequence included
        { 2, H("c4 e3 ba c3") },                            // GBK
    };
    for (const auto& m : messages) {
        SCOPED_TRACE(int(m.type));
        ASSERT_TRUE(push.pushMessage(m.type, m.text));
        const auto event = sinks.WaitFor("OnMpsNotify " + std::to_string(m.type));
        ASSERT_FALSE(event.text.empty());
        EXPECT_EQ(Hex(Str(event.bytes)), Hex(m.text));
        EXPECT_NE(event.thread, std::this_thread::get_id());
    }
}

TEST_F(PushClient, RedirectGoesToTheServerTheTextNames)
{
    peers::PushServerPeer second;
    ASSERT_EQ(mps->Connect(push.host().c_str(), push.port()), IMpsKernel::CONNECT_STARTED);
    ASSERT_TRUE(push.waitForLogin());
    ASSERT_TRUE(push.sendRedirect(second));
    auto login = second.waitForLogin();
    ASSERT_TRUE(login);
    EXPECT_TRUE(login->ok()) << login->error;
    EXPECT_TRUE(push.waitForDisconnect());
    ASSERT_TRUE(second.sendLoginAnswer(0));
    ASSERT_TRUE(second.pushMessage(0, Str("hello")));
    EXPECT_EQ(sinks.WaitFor("OnMpsNotify 0").bytes, "hello");
    EXPECT_EQ(push.connectionCount(), 1);
}

TEST_F(PushClient, RefusalClosesForGoodOtherResultsReconnect)
{
    // Any result but 0, 1 and 2: close and connect again to the same server.
    ASSERT_EQ(mps->Connect(push.host().c_str(), push.port()), IMpsKernel::CONNECT_STARTED);
    ASSERT_TRUE(push.waitForLogin());
    ASSERT_TRUE(push.sendLoginAnswer(7));
    ASSERT_TRUE(push.waitForConnection(5s, 2));
    ASSERT_TRUE(push.waitForLogin());

    // 2: the server refuses the client; the connection stays closed.
    ASSERT_TRUE(push.sendLoginAnswer(2));
    EXPECT_TRUE(push.waitForDisconnect());
    EXPECT_FALSE(push.waitForConnection(500ms, 3));
    EXPECT_EQ(push.connectionCount(), 2);
}

TEST_F(PushClient, ReconnectsAfterTheServerCloses)
{
    LoggedIn(push);
    ASSERT_TRUE(push.closeConnection());
    ASSERT_TRUE(push.waitForConnection(5s, 2));
    auto login = push.waitForLogin();
    ASSERT_TRUE(login);
    EXPECT_TRUE(login->ok()) << login->error;
}

TEST_F(PushClient, ALoginStartsTheReconnectDelayAgainFromTheFirst)
{
    // Eight answers that are neither success nor refusal double the delay
    // from 10 ms to 2560 ms; the login on the ninth connection must bring it
    // back to 10 ms, so the next close is followed by a prompt reconnect.
    ASSERT_EQ(mps->Connect(push.host().c_str(), push.port()), IMpsKernel::CONNECT_STARTED);
    for (int i = 1; i <= 8; ++i) {
        ASSERT_TRUE(push.waitForLogin(5s)) << i;
        ASSERT_TRUE(push.sendLoginAnswer(7)) << i;
        ASSERT_TRUE(push.waitForConnection(10s, i + 1)) << i;
    }
    ASSERT_TRUE(push.waitForLogin(5s));
    ASSERT_TRUE(push.sendLoginAnswer(0));
    // Messages are handled in order: once this one is in, so is the answer.
    ASSERT_TRUE(push.pushMessage(0, Str("after login")));
    ASSERT_EQ(sinks.WaitFor("OnMpsNotify 0").bytes, "after login");

    ASSERT_TRUE(push.closeConnection());
    EXPECT_TRUE(push.waitForConnection(1500ms, 10)) << "the delay grown before the login was kept";
}

TEST_F(PushClient, CloseStopsReconnecting)
{
    LoggedIn(push);
    mps->Close();
    EXPECT_TRUE(push.waitForDisconnect());
    EXPECT_FALSE(push.waitForConnection(500ms, 2));
    EXPECT_EQ(push.connectionCount(), 1);
}

TEST_F(PushClient, RefusingServerIsRetriedWithAGrowingDelay)
{
    push.setRefuseConnections(true);
    ASSERT_EQ(mps->Connect(push.host().c_str(), push.port()), IMpsKernel::CONNECT_STARTED);
    // 10 ms doubling to 5 s: about ten attempts in ten seconds, never a busy loop.
    std::this_thread::sleep_for(10s);
    const int attempts = push.connectionCount();
    EXPECT_GE(attempts, 5);
    EXPECT_LE(attempts, 15);

    // Once the server takes connections again the client logs in.
    push.setRefuseConnections(false);
    auto login = push.waitForLogin(10s);
    ASSERT_TRUE(login);
    EXPECT_TRUE(login->ok()) << login->error;
}

TEST_F(PushClient, AChainOfRedirectsIsBounded)
{
    // origin -> b -> c -> d are followed; d's redirect to e is one too many,
    // and the client goes back to the server the host named.
    peers::PushServerPeer b, c, d, e;
    auto redirectTo = [](peers::PushServerPeer& target) {
        return peers::PushServerPeer::AutoAnswer { 1, peers::mpsRedirectText(target.host(), target.port()) };
    };
    push.setAutoAnswer(redirectTo(b));
    b.setAutoAnswer(redirectTo(c));
    c.setAutoAnswer(redirectTo(d));
    d.setAutoAnswer(redirectTo(e));
    ASSERT_EQ(mps->Connect(push.host().c_str(), push.port()), IMpsKernel::CONNECT_STARTED);
    ASSERT_TRUE(d.waitForLogin());
    ASSERT_TRUE(push.waitForConnection(5s, 2));
    EXPECT_EQ(e.connectionCount(), 0);
    EXPECT_EQ(b.connectionCount() >= 1 && c.connectionCount() >= 1, true);
}

} // namespace
