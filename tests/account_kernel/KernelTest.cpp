/*
 * Drives a kernel by hand: packs are encoded as server payloads and passed straight to
 * HandleRecvPack, and the kernel reads its time from a clock the tests advance, so duplicates,
 * time-outs and login states need no answering server. What goes out is watched through the pack
 * manager's pending count. What comes in shows in the calls the recording host collects and in the
 * kernel's token, login state and fail-over. A pack's effect depends on the login state, so a case
 * sets that before it delivers a login result.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <memory>
#include <string>

#include "KernelTestSupport.h"
#include "account_kernel/kernel/CNeedReplyPackMng.h"
#include "account_kernel/records/AccountReplies.h"
#include "account_kernel/records/AccountRequests.h"

using namespace account_test;

namespace {

// The time callback holds a reference to the clock, so the clock must outlive every kernel built
// from this configuration. The constant draw keeps whatever the kernel derives from it the same on
// each run.
STRU_OKERNEL_CONFIG Config(TestClock& clock)
{
    STRU_OKERNEL_CONFIG config;
    config.astrHosts[0] = "127.0.0.1";
    config.astrHosts[1] = "127.0.0.2";
    config.astrHosts[2] = "127.0.0.3";
    config.wPort = 9;   // discard: nothing in these tests answers
    config.fnNowMs = [&clock] { return clock(); };
    config.fnRandom = [] { return 0u; };
    return config;
}

// A kernel on the test clock whose received packs the test hands in itself.
class Kernel : public ::testing::Test {
protected:
    Kernel() { kernel.SetProcess(&host); }

    // Hands the pack over on the calling thread, so a test can check the outcome on its next line.
    // The record is taken by value: a test can change one field and send its own copy again.
    // Sequences matter, because a repeated one from the same user may be dropped as a duplicate.
    template <class Record>
    void Receive(Record record, uint16_t sequence, uint8_t kind = OPackRecord::KIND_REPLY,
                 const char* token = kAccountDefaultToken)
    {
        auto payload = ServerPayload(record, sequence, kind, token);
        kernel.HandleRecvPack(htonl(INADDR_LOOPBACK), 9, reinterpret_cast<char*>(payload.data()),
                              uint16_t(payload.size()));
    }
    // Sets only the state and sends no login, so the pending counts in a test come from its own
    // SendData calls.
    void LoggingIn()
    {
        kernel.UpdateLoginInfo([](STRU_OLOGIN_INFO& info) { info.byLoginState = STRU_OLOGIN_INFO::STATE_LOGGING_IN; });
    }
    STRU_OLOGIN_RS LoginResult(uint8_t result)
    {
        STRU_OLOGIN_RS rs;
        rs.byResult = result;
        rs.i64UserId = 10086;
        rs.dwSession = 77;
        rs.byNewUser = 1;
        OCopyText(rs.szToken, "0123456789abcdef0123456789abcdef");
        return rs;
    }

    // The order counts: members are destroyed in reverse, so the kernel goes first, while the
    // clock and host it refers to still exist.
    TestClock clock;
    RecordingHost host;
    CZORPKernel kernel { Config(clock) };
};

} // namespace

TEST_F(Kernel, SequenceNumbersCycleThroughOneTo65535)
{
    kernel.SetSequenceCounter(65533);
    EXPECT_EQ(kernel.NextSequence(), 65534);
    EXPECT_EQ(kernel.NextSequence(), 65535);
    EXPECT_EQ(kernel.NextSequence(), 1) << "0 is never issued after a wrap";
    // An explicit sequence is used as given and leaves the counter.
    const uint8_t data[] = { 0xf4, 0x01 };
    // The fourth argument asks for a reply, so the pack stays pending until its sequence, 7, is
    // removed.
    kernel.SendData(2, data, 2, 1, 2, 5, 7);
    EXPECT_EQ(kernel.GetPackManager().GetPendingCount(), 1u);
    kernel.GetPackManager().RemoveNeedReplyPack(7);
    EXPECT_EQ(kernel.GetPackManager().GetPendingCount(), 0u);
    // The counter still stands at 1 from the wrap, so 2 shows that sequence 7 did not move it.
    EXPECT_EQ(kernel.NextSequence(), 2);
    // Need-reply 0 leaves nothing with the pack manager.
    kernel.SendData(2, data, 2, 0, 10, 5, 0);
    EXPECT_EQ(kernel.GetPackManager().GetPendingCount(), 0u);
}

TEST_F(Kernel, InterfaceHundredIsTheRequestObject)
{
    // Starts as a non-null junk value, so success must overwrite it; the failed lookup of 200 must
    // then null it, leaving no earlier interface behind.
    void* pInterface = reinterpret_cast<void*>(1);
    EXPECT_TRUE(kernel.GetInterface(100, &pInterface));
    EXPECT_EQ(pInterface, static_cast<IOBaseKernel*>(&kernel.GetBaseKernel()));
    EXPECT_FALSE(kernel.GetInterface(200, &pInterface));
    EXPECT_EQ(pInterface, nullptr);
}

TEST_F(Kernel, OpenTwiceMakesOneSocketAndCloseWhenClosedDoesNothing)
{
    kernel.Close();
    EXPECT_FALSE(kernel.IsOpen());
    kernel.Open();
    const int fd = kernel.GetSocketDescriptor();
    EXPECT_NE(fd, -1);
    kernel.Open();
    // An unchanged descriptor shows that the second Open kept the socket instead of replacing it.
    EXPECT_EQ(kernel.GetSocketDescriptor(), fd);
    kernel.Close();
    EXPECT_EQ(kernel.GetSocketDescriptor(), -1);
    kernel.Close();
}

TEST_F(Kernel, ResetTokenRestoresTheDefaultTokenAndPrefixZero)
{
    kernel.SetToken("0123456789abcdef0123456789abcdef");
    kernel.SetPackPrefix(102);
    kernel.ResetToken();
    EXPECT_EQ(kernel.GetToken(), kAccountDefaultToken);
    EXPECT_EQ(kernel.GetPackPrefix(), 0);
}

TEST_F(Kernel, ARepliedSequenceIsClearedAndDispatchedAnAcknowledgementOnlyCleared)
{
    LoggingIn();
    const uint8_t data[] = { 0x66, 0x00 };
    kernel.SendData(2, data, 2, 1, 3, 5, 40);
    kernel.SendData(2, data, 2, 1, 3, 5, 41);
    // Both packs carry a result that would be accepted in this state, so only the kind differs:
    // the acknowledgement takes the pending count from 2 to 1 without a call, the reply takes it
    // to 0 with one.
    Receive(LoginResult(1), 40, OPackRecord::KIND_ACK);
    EXPECT_EQ(kernel.GetPackManager().GetPendingCount(), 1u);
    EXPECT_TRUE(host.Calls().empty());
    Receive(LoginResult(1), 41, OPackRecord::KIND_REPLY);
    EXPECT_EQ(kernel.GetPackManager().GetPendingCount(), 0u);
    EXPECT_EQ(host.Calls().size(), 1u);
}

TEST_F(Kernel, ADuplicateWithin48SecondsIsDispatchedOnce)
{
    STRU_OUSER_VALUE_RS values;
    values.i64UserId = 5;
    Receive(values, 300);
    clock.AdvanceSeconds(48);
    Receive(values, 300);
    EXPECT_EQ(host.Calls().size(), 1u);
    // The third copy comes 97 s after the first and 49 s after the dropped one, so it is outside
    // the 48 s window counted from either.
    clock.AdvanceSeconds(49);
    Receive(values, 300);
    EXPECT_EQ(host.Calls().size(), 2u);
    // Another user's pack with the same sequence is no duplicate.
    auto other = ServerPayload(values, 300, OPackRecord::KIND_REPLY, kAccountDefaultToken, 99);
    kernel.HandleRecvPack(htonl(INADDR_LOOPBACK), 9, reinterpret_cast<char*>(other.data()), uint16_t(other.size()));
    EXPECT_EQ(host.Calls().size(), 3u);
}

TEST_F(Kernel, LoginResultAdoptsTheTokenOnlyWhileLoggingIn)
{
    LoggingIn();
    kernel.SetFailOver(1);
    Receive(LoginResult(1), 1, OPackRecord::KIND_REPLY, "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(host.Calls(), (std::vector<std::string> { "login 1 10086  1 0123456789abcdef0123456789abcdef" }));
    EXPECT_EQ(kernel.GetToken(), "0123456789abcdef0123456789abcdef");
    const auto info = kernel.GetLoginInfo();
    EXPECT_EQ(info.byLoginState, STRU_OLOGIN_INFO::STATE_LOGGED_IN);
    EXPECT_EQ(info.i64UserId, 10086);
    EXPECT_EQ(info.dwSession, 77u);
    EXPECT_EQ(kernel.GetFailOver(), 0);

    // Logged in: a further result changes nothing and calls nothing.
    Receive(LoginResult(0), 2);
    // The second pack has a new sequence, so it is the logged-in state, not the duplicate check,
    // that keeps this failure from the host.
    EXPECT_EQ(host.Calls().size(), 1u);
}

TEST_F(Kernel, LoginResult105KeepsTheTokenAndAFailureKeepsTheFailOverArmed)
{
    LoggingIn();
    kernel.SetFailOver(1);
    auto rs = LoginResult(2);
    rs.wMsgId = 105;
    // The pack's own token differs from the one in the record, which tells them apart: the host
    // hears the record's, while the kernel adopts neither. The new-user flag reaches the host as 0
    // although the record holds 1.
    Receive(rs, 1, OPackRecord::KIND_REPLY, "ffffffffffffffffffffffffffffffff");
    EXPECT_EQ(kernel.GetToken(), kAccountDefaultToken);
    EXPECT_EQ(host.Calls(), (std::vector<std::string> { "login 2 10086  0 0123456789abcdef0123456789abcdef" }));
    EXPECT_EQ(kernel.GetLoginInfo().byLoginState, STRU_OLOGIN_INFO::STATE_NONE);
    EXPECT_EQ(kernel.GetFailOver(), 1);
}

TEST_F(Kernel, StoredRoomsWithResultZeroCallNoSink)
{
    STRU_OSTORE_ROOM_LIST_RS rooms;
    Receive(rooms, 1);
    EXPECT_TRUE(host.Calls().empty());
    rooms.byResult = 1;
    Receive(rooms, 2);
    EXPECT_EQ(host.Calls(), (std::vector<std::string> { "rooms 0" }));
}

TEST_F(Kernel, ForcedLogOutReachesTheSinkThenClosesAndResetsTheToken)
{
    kernel.Open();
    kernel.SetToken("0123456789abcdef0123456789abcdef");
    STRU_OUSER_STATE status;
    status.i64UserId = 10086;
    status.byNewState = 1;
    // These packs carry the default token while the kernel holds another, and are handled all the
    // same.
    Receive(status, 1);
    EXPECT_TRUE(host.Calls().empty()) << "new state 1 changes nothing";
    status.byNewState = 0;
    Receive(status, 2);
    EXPECT_EQ(host.Calls(), (std::vector<std::string> { "status 10086 0" }));
    EXPECT_FALSE(kernel.IsOpen());
    EXPECT_EQ(kernel.GetToken(), kAccountDefaultToken);
    EXPECT_EQ(kernel.GetLoginInfo().dwSession, 0xFFFFFFFFu);
}

// A query the host makes while the kernel is closed (after a forced log-out)
// is dropped before the kernel opens again: kept, it went out seconds after
// the next login, under the closed session and the default token.
TEST_F(Kernel, ARequestMadeWhileClosedIsNeverSentAfterTheNextLogin)
{
    kernel.Open();
    STRU_OUSER_STATE status;
    status.i64UserId = 10086;
    status.byNewState = 0;
    Receive(status, 1);
    ASSERT_FALSE(kernel.IsOpen());

    const uint8_t query[] = {1, 2, 3, 4};
    kernel.SendData(0, query, sizeof query, /*abyNeedReply=*/1, /*abyResendCount=*/3, /*awTimeOut=*/6, 0);

    kernel.Open();  // as the next login does
    EXPECT_EQ(kernel.GetPackManager().GetPendingCount(), 0u);
    // One second past the pack's 6 s time-out, so a pack still held would be due for a resend in
    // this pass.
    clock.AdvanceSeconds(7);
    kernel.GetPackManager().CheckPass();
    EXPECT_EQ(kernel.GetPackManager().GetPendingCount(), 0u);
    EXPECT_EQ(kernel.GetPackManager().GetResendCount(), 0u);
    kernel.Close();
}

TEST_F(Kernel, UnknownMessagesAndBrokenBytesAreIgnored)
{
    struct Unknown {
        uint16_t wMsgId = 777;
        void Code(OPackSerializer& s) { s.Number(wMsgId); }
    };
    Receive(Unknown {}, 1);
    std::vector<char> junk(70, 'j');
    kernel.HandleRecvPack(0, 0, junk.data(), uint16_t(junk.size()));
    // The length argument sets the pack's size, not the buffer behind it: this is a one-byte
    // datagram.
    kernel.HandleRecvPack(0, 0, junk.data(), 1);
    EXPECT_TRUE(host.Calls().empty());
}

TEST_F(Kernel, KeepAliveAnswerPostponesTheReLogin)
{
    clock.AdvanceSeconds(200);
    Receive(STRU_OKEEP_ALIVE_RS {}, 1);
    clock.AdvanceSeconds(200);
    kernel.Open();
    // The re-login is decided in the network loop, so a pass must finish before the state is read.
    // The clock is at 400 s, but only 200 s after the answer; the next step makes that 301 s, past
    // the 300 s limit.
    ASSERT_TRUE(AwaitNetworkPass(kernel));
    EXPECT_EQ(kernel.GetLoginInfo().byLoginState, STRU_OLOGIN_INFO::STATE_NONE) << "no re-login 200 s after a 501";
    clock.AdvanceSeconds(101);
    ASSERT_TRUE(AwaitNetworkPass(kernel));
    EXPECT_EQ(kernel.GetLoginInfo().byLoginState, STRU_OLOGIN_INFO::STATE_LOGGING_IN) << "re-login 301 s after it";
    kernel.Close();
}
