// The kernel object against the loopback room server: login records, the
// visitor flow, login replies, heartbeats, logout, lost connections, the base
// requests byte for byte, the key agreement and the stale-room drop; and the
// connection's life as a host that holds its tasks hears it.
#include "KernelLoginFixture.h"
#include "RecordingProcess.h"

#include "RoomKernel/interface/IBaseKernel.h"
#include "RoomKernel/kernel/CKernel.h"
#include "peers/NginxRtmpServer.h"
#include "peers/PeerBytes.h"
#include "peers/RoomRecords.h"
#include "peers/RoomServerPeer.h"

#include <gtest/gtest.h>

#include <map>
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <dirent.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

std::string Digest(const std::string& password)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(password.data(), password.size(), md, &len, EVP_md5(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < len; ++i) {
        unsigned char b = md[i];
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out.substr(5, 24);
}

template <class Pred>
bool Eventually(Pred pred, std::chrono::milliseconds timeout = 3s)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// The thread that sleeps in select (syscall pselect6, or select): the
// network thread, as the peer's threads wait in poll. 0 while none does.
long ThreadInSelect()
{
    long found = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return 0;
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream syscall(std::string("/proc/self/task/") + entry->d_name + "/syscall");
        long number = -1;
        if (syscall >> number && (number == 270 || number == 23)) found = std::stol(entry->d_name);
    }
    closedir(tasks);
    return found;
}

// How often a thread has gone to sleep so far: each wake-up ends in one more.
long SleepsOf(long tid)
{
    std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
    return -1;
}

const std::string kChat = "OnChatMessage type=0 from=9 to=0 mood= control= content=";

// The room connection's life as the host sees it while it holds the kernel's
// tasks and runs them on its own thread: a close by the server, a frame that
// arrives in pieces or never completes, a refused connection and a new login
// after a loss. What the host hears comes on the thread that runs the tasks,
// once, in the order the server caused it; a record queued for a room that is
// no longer current when the host gets to it is dropped.
class KernelLifecycle : public KernelLogin {
protected:
    void SetUp() override
    {
        KernelLogin::SetUp();
        process.SetHold(true);
    }

    // Logged into room 42, the host's tasks run so far; they are held from now.
    void LoggedInHeld()
    {
        ASSERT_NE(Login(), 0);
        ASSERT_TRUE(peer.waitForLogin());
        const int switches = process.SwitchCount();
        ASSERT_TRUE(peer.sendLoginReply({ .token = 5, .type = 0 }));
        ASSERT_TRUE(SwitchesAfter(switches));
        RunHeld();
        ASSERT_EQ(process.Count("OnLoginSucc"), 1u);
    }

    // Runs the held tasks here, as the host's own thread would.
    void RunHeld() { kernel->RunTasks(); }

    // Waits until the kernel has asked the host to run its tasks at least
    // `count` more times than `since`.
    bool SwitchesAfter(int since, int count = 1)
    {
        return Eventually([&] { return process.SwitchCount() >= since + count; }, 5s);
    }

    // Texts of the events after the first `from`.
    std::vector<std::string> TextsFrom(size_t from) const
    {
        auto texts = process.Texts();
        return { texts.begin() + std::ptrdiff_t(std::min(from, texts.size())), texts.end() };
    }
};

} // namespace

TEST_F(KernelLogin, LoginRecordCarriesEveryField)
{
    EXPECT_NE(Login(), 0);
    auto login = peer.waitForLogin();
    ASSERT_TRUE(login);
    ASSERT_TRUE(login->ok()) << login->error;
    EXPECT_EQ(login->clientVersion, "2.45.390");
    EXPECT_EQ(login->roomId, 42);
    EXPECT_EQ(login->userId, 1001);
    EXPECT_EQ(login->accountName, "alice");
    EXPECT_EQ(login->photoNumber, 7);
    EXPECT_EQ(login->password, "");
    EXPECT_EQ(login->productId, 160);
    EXPECT_EQ(login->flag, 0);
    EXPECT_EQ(login->digest, Digest("secret"));
    EXPECT_EQ(login->digest.size(), 24u);
    EXPECT_EQ(login->zero, 0);
    EXPECT_EQ(login->attributeCount, 17);
    EXPECT_FALSE(login->hasAnchorId);
    ASSERT_EQ(login->attributes.size(), 17u);
    for (int32_t i = 0; i < 17; ++i) {
        const peers::LoginAttribute& a = login->attributes[size_t(i)];
        EXPECT_EQ(a.type, i);
        const char* expected[17] = { "", "", "", "", "", "", "11", "12", "1234", "14", "", "", "", "", "", "", "device-xyz" };
        EXPECT_EQ(a.text, expected[i]) << "attribute " << i;
        EXPECT_EQ(a.length, a.text.empty() ? 1 : int32_t(a.text.size())) << "attribute " << i;
    }
}

TEST_F(KernelLogin, AnchorIdTravelsWhenAboveZero)
{
    EXPECT_NE(Login(42, 5566), 0);
    auto login = peer.waitForLogin();
    ASSERT_TRUE(login);
    ASSERT_TRUE(login->ok()) << login->error;
    EXPECT_TRUE(login->hasAnchorId);
    EXPECT_EQ(login->anchorId, 5566);
}

TEST_F(KernelLogin, SuccessReachesTheSinkOnTheNetworkThread)
{
    ASSERT_NE(Login(), 0);
    ASSERT_TRUE(peer.waitForLogin());
    ASSERT_TRUE(peer.sendLoginReply({ .token = 99, .type = 0, .topic = "evening", .salutatory = "welcome",
                                      .password = "pw", .roomState = 3, .roomProperty = 1234567890123 }));
    EXPECT_EQ(process.WaitFor("OnLoginSucc"), "OnLoginSucc token=99 state=3 property=1234567890123 topic=evening "
                                              "salutatory=welcome password=pw");
    const std::thread::id sinkThread = process.ThreadOf("OnLoginSucc");
    EXPECT_NE(sinkThread, std::this_thread::get_id());
    EXPECT_EQ(sinkThread, process.SwitchThreadId()) << "run inside SwitchThread on the posting thread";
}

TEST_F(KernelLogin, OtherReplyTypesAreFailures)
{
    ASSERT_NE(Login(), 0);
    ASSERT_TRUE(peer.waitForLogin());
    // Only the first two kinds of refusal carry the server's reason.
    struct Case {
        uint8_t type;
        const char* error;
        bool carriesReason;
    };
    const Case cases[] = { { 1, "2", true }, { 2, "2", true }, { 3, "3", false }, { 4, "4", false },
                           { 5, "1", false }, { 9, "1", false } };
    std::map<std::string, size_t> seen;
    for (const Case& c : cases) {
        const std::string reason = "reason-" + std::to_string(c.type);
        ASSERT_TRUE(peer.sendLoginReply({ .type = c.type, .reason = reason }));
        const std::string expected = std::string("OnLoginFailed error=") + c.error + " reason="
            + (c.carriesReason ? reason : std::string("(null)"));
        ASSERT_TRUE(process.WaitForCount(expected, ++seen[expected])) << "type " << int(c.type);
    }
    EXPECT_EQ(process.Count("OnLoginFailed"), std::size(cases));
    EXPECT_EQ(process.Count("OnLoginSucc"), 0u);
    EXPECT_EQ(peer.recordCount(peers::rid::KeyExchange), 0u) << "no agreement after a failure";
}

TEST_F(KernelLogin, VisitorAsksForAnIdentityThenLogsInWithIt)
{
    kernel->SetUserInfo(0, "", "pw", 0, 0, 0, 0, 0);
    ASSERT_NE(Login(), 0);
    auto version = peer.waitForVisitorLogin();
    ASSERT_TRUE(version);
    EXPECT_EQ(*version, "1.01");
    ASSERT_TRUE(peer.sendVisitorIdentity(777, "guest", 3));
    EXPECT_EQ(process.WaitFor("OnVisitorUserInfo"), "OnVisitorUserInfo id=777 nick=guest photo=3");
    auto login = peer.waitForLogin();
    ASSERT_TRUE(login);
    ASSERT_TRUE(login->ok()) << login->error;
    EXPECT_EQ(login->userId, 777);
    EXPECT_EQ(login->accountName, "guest");
    EXPECT_EQ(login->photoNumber, 3);
    EXPECT_EQ(login->digest, Digest("pw")) << "the digest is kept";
    EXPECT_EQ(kernel->GetUserInfo().i64UserId, 777);
    EXPECT_EQ(kernel->GetUserInfo().strPassword, "");
}

TEST_F(KernelLogin, VisitorOwnerLoginStartsWithTheVisitorRecord)
{
    kernel->SetUserInfo(0, "", "", 0, 0, 0, 0, 0);
    ASSERT_NE(base->LiveZovuOwnerLogin(42, peer.host().c_str(), peer.port(), "", "dev", "tok", "theme"), 0);
    EXPECT_TRUE(peer.waitForVisitorLogin());
    EXPECT_EQ(peer.recordCount(peers::rid::OwnerLogin), 0u);
}

TEST_F(KernelLogin, OwnerLoginSendsItsJsonKeysInOrder)
{
    ASSERT_NE(base->LiveZovuOwnerLogin(42, peer.host().c_str(), peer.port(), "", "dev", "tok", "My room"), 0);
    auto record = peer.waitForRecord(peers::rid::OwnerLogin);
    ASSERT_TRUE(record);
    auto json = peers::decodeJsonText(record->bytes);
    ASSERT_TRUE(json);
    EXPECT_EQ(*json, R"({"uid":1001,"nick":"alice","atoken":"tok","theme":"My room","ver":"2.45.390",)"
                     R"("pl1":11,"pl2":12,"hl1":1234,"hl2":14,"pid":160})");
}

TEST_F(KernelLogin, TheSameRoomAgainSendsNothing)
{
    ASSERT_NE(Login(), 0);
    ASSERT_TRUE(peer.waitForLogin());
    EXPECT_EQ(Login(), 42);
    EXPECT_FALSE(peer.waitForRecord(peers::rid::RoomLogin, 300ms));
    EXPECT_EQ(peer.connectionCount(), 1);
}

TEST_F(KernelLogin, HeartbeatFollowsTheConfiguredPeriodOnlyWhileARoomIsCurrent)
{
    kernel->SetHeartbeatPeriod(200);
    LoggedIn();
    ASSERT_TRUE(peer.waitForRecordCount(peers::rid::Heartbeat, 4, 5s));
    auto beats = peer.records(peers::rid::Heartbeat);
    for (size_t i = 0; i < beats.size(); ++i) {
        auto beat = peers::decodeHeartbeat(beats[i].bytes);
        ASSERT_TRUE(beat);
        EXPECT_EQ(beat->userId, 1001);
        EXPECT_EQ(beat->roomId, 42);
        if (i > 0) {
            const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(beats[i].at - beats[i - 1].at);
            EXPECT_GE(gap.count(), 150) << "beat " << i;
            EXPECT_LE(gap.count(), 2000) << "beat " << i;
        }
    }

    base->Logout(42);
    ASSERT_TRUE(peer.waitForDisconnect());
    peer.clearRecords();
    EXPECT_FALSE(peer.waitForRecord(peers::rid::Heartbeat, 700ms)) << "no room, no heartbeat";
}

TEST_F(KernelLogin, AnIdleSessionSleepsUntilARequestOrANewPeriodWakesIt)
{
    kernel->SetHeartbeatPeriod(60000);
    LoggedIn();
    Barrier("settled");
    // A connected room with no traffic: the thread sleeps through, where a
    // loop polling every 10 ms would wake about 50 times.
    long tid = 0;
    ASSERT_TRUE(Eventually([&] { return (tid = ThreadInSelect()) != 0; })) << "no thread waits in select";
    const long before = SleepsOf(tid);
    std::this_thread::sleep_for(500ms);
    EXPECT_LE(SleepsOf(tid) - before, 3);

    // A request leaves at once rather than with the next heartbeat a minute on.
    peer.clearRecords();
    ASSERT_EQ(base->SendChat(0, 0, "", "", "wake"), 1);
    EXPECT_TRUE(peer.waitForRecord(peers::rid::Chat, 5s));
    // So does a shorter heartbeat period.
    kernel->SetHeartbeatPeriod(100);
    EXPECT_TRUE(peer.waitForRecord(peers::rid::Heartbeat, 5s));
}

TEST_F(KernelLogin, LogoutSendsNothingAndTheThreadGoesBackToWaiting)
{
    EXPECT_TRUE(Eventually([&] { return kernel->IsIdle(); })) << "idle before any room";
    LoggedIn();
    EXPECT_FALSE(kernel->IsIdle());
    peer.clearRecords();
    base->Logout(42);
    EXPECT_TRUE(peer.waitForDisconnect());
    EXPECT_TRUE(peer.records().empty());
    EXPECT_EQ(kernel->GetRoomKernel().GetRoomId(), 0);
    EXPECT_TRUE(Eventually([&] { return kernel->IsIdle(); }));
    EXPECT_EQ(process.Count("OnConnetAborted"), 0u) << "a logout is not a lost connection";

    base->Logout(42);  // no room: nothing happens
    EXPECT_TRUE(kernel->IsIdle());
    base->Logout(0);   // room 0 is "the current one" now: closing nothing is harmless
    EXPECT_TRUE(kernel->IsIdle());
    EXPECT_EQ(kernel->GetRoomKernel().GetRoomId(), 0);
}

TEST_F(KernelLogin, LostConnectionIsReportedOnceAndClearsTheRoom)
{
    LoggedIn();
    ASSERT_TRUE(peer.closeConnection());
    EXPECT_FALSE(process.WaitFor("OnConnetAborted").empty());
    EXPECT_EQ(kernel->GetRoomKernel().GetRoomId(), 0);
    EXPECT_TRUE(Eventually([&] { return kernel->IsIdle(); }));
    EXPECT_EQ(process.Count("OnConnetAborted"), 1u);

    // A new login after the loss works as the first did.
    ASSERT_NE(Login(), 0);
    EXPECT_TRUE(peer.waitForLogin());
}

TEST_F(KernelLogin, RequestsArriveByteForByte)
{
    ASSERT_NE(Login(), 0);
    ASSERT_TRUE(peer.waitForLogin());
    using W = peers::ByteWriter;
    RKN_STRU_USER_INFO_ITEM infos[] = { { 1, "a" }, { 2, "bb" } };
    struct Case {
        const char* name;
        std::function<int32_t()> send;
        peers::Bytes expected;
    };
    const Case cases[] = {
        { "public chat", [&] { return base->SendChat(0, 2002, "m", "ctl", "hello"); },
          W().u16(5383).i32(42).i64(0).u16(30).u16(1).raw("m").u16(3).raw("ctl").raw("hello").i64(1001).i64(2002)
              .u8(0).i64(1001).take() },
        { "private chat", [&] { return base->SendChat(2, 2002, "", "", "hi"); },
          W().u16(5383).i32(42).i64(2002).u16(23).u16(0).u16(0).raw("hi").i64(1001).i64(2002).u8(2).i64(1001)
              .take() },
        { "flower", [&] { return base->SendFlower(2002, 5); },
          W().u16(5408).i32(0).i64(2002).i64(1001).u8(0).i32(5).take() },
        { "manage user", [&] { return base->ManageUser(2002, 3, 60, "spam"); },
          W().u16(5551).i64(1001).u8(3).i64(2002).i32(60).text("spam").take() },
        { "manage user without text", [&] { return base->ManageUser(2002, 4, 0, nullptr); },
          W().u16(5551).i64(1001).u8(4).i64(2002).i32(0).text("").take() },
        { "hidden state", [&] { return base->ChangeHermitState(1); }, W().u16(5363).i64(1001).u8(1).u8(1).take() },
        { "broadcast", [&] { return base->SendBroadcast("abc"); },
          W().u16(5360).i64(1001).u16(4).raw("abc").u8(0).take() },
        { "room state", [&] { return base->ChangeRoomState(2, 7); },
          W().u16(5410).i64(1001).i32(42).i16(2).i32(7).u16(0).take() },
        { "room property", [&] { return base->ChangeRoomProperty(1, "pw", "topic", "hi"); },
          W().u16(5377).i64(1001).text("topic").text("hi").text("pw").u8(1).take() },
        { "general notice", [&] { return base->SendUserGeneralInfo(2002, 9); },
          W().u16(5384).i32(42).i64(2002).u16(18).i64(1001).i64(2002).u16(9).i64(1001).take() },
        { "user info", [&] { base->ModifyUserInfo(infos, 2); return 1; },
          W().u16(5554).i64(1001).u8(2).u8(1).text("a").u8(2).text("bb").take() },
        { "query 5385", [&] { return base->Request5385(); }, W().u16(5385).i64(1001).take() },
        { "query 5387", [&] { return base->Request5387(); }, W().u16(5387).i64(1001).take() },
        { "broadcast figures", [&] { return base->GetLiveZovuData(); },
          peers::encodeJsonRecord(5643, R"({"uid":1001})") },
        { "room ready", [&] { return base->LiveZovuOwnerLoginReady(); },
          peers::encodeJsonRecord(5646, R"({"ret":0})") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.send(), 1);
        const uint16_t id = peers::recordId(c.expected);
        auto record = peer.waitForRecord(id);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->bytes, c.expected);
    }
}

TEST_F(KernelLogin, ChatTooLongForAFrameIsNotSent)
{
    ASSERT_NE(Login(), 0);
    ASSERT_TRUE(peer.waitForLogin());
    const std::string text(1024, 'x');
    // Three texts of 1024 bytes make a record past what one frame carries.
    EXPECT_LT(base->SendChat(0, 0, text.c_str(), text.c_str(), text.c_str()), 0);
    EXPECT_EQ(base->SendChat(0, 0, "", "", "after"), 1);
    auto record = peer.waitForRecord(peers::rid::Chat);
    ASSERT_TRUE(record);
    auto line = peers::decodeChat(record->bytes);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->content, "after");
}

TEST_F(KernelLogin, ChatFromThePeerReachesTheSink)
{
    LoggedIn();
    ASSERT_TRUE(peer.sendChat({ .roomId = 42, .type = 2, .fromUserId = 7, .toUserId = 1001, .mood = "happy",
                                .control = "%5d:,B,0,0", .content = "hello there" }));
    EXPECT_EQ(process.WaitFor("OnChatMessage"),
              "OnChatMessage type=2 from=7 to=1001 mood=happy control=%5d:,B,0,0 content=hello there");
}

TEST_F(KernelLogin, KeyAgreementOpensEnvelopesExactlyOnce)
{
    LoggedIn();
    auto agreed = peer.runKeyAgreement();
    ASSERT_TRUE(agreed.ok()) << agreed.error;
    EXPECT_EQ(agreed.userId, 1001);
    EXPECT_EQ(agreed.modulus.size(), 16u);

    ASSERT_TRUE(peer.sendEnveloped(peers::encodeBalance({ .userId = 1001, .balance = 4321 })));
    ASSERT_TRUE(peer.sendEnveloped(peers::encodeBalance({ .userId = 1002, .balance = 99 })));
    ASSERT_TRUE(peer.sendEnveloped(peers::encodeChat({ .roomId = 42, .fromUserId = 8, .content = "sealed" })));
    Barrier("after-envelope");
    EXPECT_EQ(process.Count("OnBalanceNotify"), 1u) << "ours once, another user's never";
    EXPECT_EQ(process.Count("OnBalanceNotify 4321"), 1u);
    EXPECT_EQ(process.Count("OnChatMessage type=0 from=8 to=0 mood= control= content=sealed"), 1u);

    // A server value of another stage is ignored: no third key record.
    const size_t exchanges = peer.recordCount(peers::rid::KeyExchange);
    ASSERT_TRUE(peer.sendRecord(peers::encodeServerKey(agreed.serverValue, 2, 1001)));
    Barrier("after-stage-2");
    EXPECT_EQ(peer.recordCount(peers::rid::KeyExchange), exchanges);
}

TEST_F(KernelLogin, RecordOfARoomLeftSinceIsDroppedAndFreed)
{
    LoggedIn();

    // Held and run later while the room is still current: delivered.
    process.SetHold(true);
    int switches = process.SwitchCount();
    ASSERT_TRUE(peer.sendChat({ .roomId = 42, .fromUserId = 9, .content = "kept" }));
    ASSERT_TRUE(Eventually([&] { return process.SwitchCount() >= switches + 2; }));
    kernel->RunTasks();
    EXPECT_EQ(process.Count("OnChatMessage type=0 from=9 to=0 mood= control= content=kept"), 1u);

    // Held while the host moves to room 43: dropped when finally run.
    switches = process.SwitchCount();
    ASSERT_TRUE(peer.sendChat({ .roomId = 42, .fromUserId = 9, .content = "stale" }));
    ASSERT_TRUE(Eventually([&] { return process.SwitchCount() >= switches + 2; }));
    base->Logout(42);
    ASSERT_TRUE(peer.waitForDisconnect());
    ASSERT_NE(Login(43), 0);
    auto login = peer.waitForLogin();
    ASSERT_TRUE(login);
    EXPECT_EQ(login->roomId, 43);
    kernel->RunTasks();
    process.SetHold(false);

    ASSERT_TRUE(peer.sendLoginReply({ .type = 0 }));
    ASSERT_TRUE(peer.sendChat({ .roomId = 43, .fromUserId = 9, .content = "room-43" }));
    EXPECT_FALSE(process.WaitFor("OnChatMessage type=0 from=9 to=0 mood= control= content=room-43").empty());
    EXPECT_EQ(process.Count("OnChatMessage type=0 from=9 to=0 mood= control= content=stale"), 0u);
}

TEST_F(KernelLogin, WithoutAProcessTasksWaitForAnExplicitRun)
{
    kernel->SetProcess(nullptr);
    ASSERT_NE(Login(), 0);
    ASSERT_TRUE(peer.waitForLogin());
    ASSERT_TRUE(peer.sendLoginReply({ .type = 0 }));
    std::this_thread::sleep_for(200ms);  // give a wrong hand-off the chance to show
    EXPECT_EQ(process.Count("OnLoginSucc"), 0u);
    kernel->SetProcess(&process);
    // Tasks queued before wait for the next run, in order.
    ASSERT_TRUE(peer.sendChat({ .roomId = 42, .fromUserId = 9, .content = "later" }));
    EXPECT_FALSE(process.WaitFor("OnChatMessage").empty());
    auto texts = process.Texts();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[0].rfind("OnLoginSucc", 0), 0u);
}

TEST_F(KernelLifecycle, CloseIsHeardOnceOnTheHostThreadAndDropsWhatItsRoomLeftBehind)
{
    LoggedInHeld();
    const size_t before = process.Texts().size();
    int switches = process.SwitchCount();
    ASSERT_TRUE(peer.sendChat({ .roomId = 42, .fromUserId = 9, .content = "last words" }));
    ASSERT_TRUE(SwitchesAfter(switches));
    switches = process.SwitchCount();
    ASSERT_TRUE(peer.closeConnection());
    ASSERT_TRUE(SwitchesAfter(switches));

    // Nothing reaches the host until it runs the tasks; the kernel itself
    // knows at once that no room is current.
    EXPECT_EQ(process.Texts().size(), before);
    EXPECT_EQ(kernel->GetRoomKernel().GetRoomId(), 0);
    RunHeld();
    // The line's task carries a room that is no longer current: dropped.
    EXPECT_EQ(TextsFrom(before), (std::vector<std::string> { "OnConnetAborted" }));
    EXPECT_EQ(process.ThreadOf("OnConnetAborted"), std::this_thread::get_id());

    // Later runs repeat nothing.
    RunHeld();
    EXPECT_EQ(process.Count("OnConnetAborted"), 1u);
}

TEST_F(KernelLifecycle, HostRunningTasksAtOnceHearsTheLastLineBeforeTheClose)
{
    LoggedInHeld();
    process.SetHold(false);
    kernel->RunTasks();
    const size_t before = process.Texts().size();
    const auto whole = peer.frame(peers::encodeWrapper(peers::encodeChat({ .roomId = 42, .fromUserId = 9, .content = "whole" })));
    const auto cut = peer.frame(peers::encodeWrapper(peers::encodeChat({ .roomId = 42, .fromUserId = 9, .content = "cut" })));
    std::vector<uint8_t> bytes(whole);
    bytes.insert(bytes.end(), cut.begin(), cut.begin() + std::ptrdiff_t(cut.size() / 2));
    ASSERT_TRUE(peer.sendRaw(bytes));
    ASSERT_FALSE(process.WaitFor(kChat + "whole").empty());
    ASSERT_TRUE(peer.closeConnection());
    ASSERT_FALSE(process.WaitFor("OnConnetAborted").empty());

    // The half frame is lost with the connection, nothing else.
    EXPECT_EQ(TextsFrom(before), (std::vector<std::string> { kChat + "whole", "OnConnetAborted" }));
    EXPECT_EQ(process.ThreadOf("OnConnetAborted"), process.SwitchThreadId())
        << "the tasks ran where the kernel asked for them";
    EXPECT_NE(process.ThreadOf("OnConnetAborted"), std::this_thread::get_id());
}

TEST_F(KernelLifecycle, FrameInPiecesIsOneMessageOnlyOnceWhole)
{
    LoggedInHeld();
    const size_t before = process.Texts().size();
    const auto frame = peer.frame(peers::encodeWrapper(peers::encodeChat({ .roomId = 42, .fromUserId = 9, .content = "split" })));
    ASSERT_GT(frame.size(), 8u);

    // The header alone, then all but the last byte, then the last byte: a
    // cutter that took a piece for a frame would close or deliver garbage.
    const int switches = process.SwitchCount();
    ASSERT_TRUE(peer.sendRaw(std::span(frame).first(5)));
    ASSERT_TRUE(peer.sendRaw(std::span(frame).subspan(5, frame.size() - 6)));
    ASSERT_TRUE(peer.sendRaw(std::span(frame).last(1)));
    ASSERT_TRUE(SwitchesAfter(switches));
    RunHeld();
    EXPECT_EQ(TextsFrom(before), (std::vector<std::string> { kChat + "split" }));
    EXPECT_TRUE(peer.isConnected()) << "pieces of a frame are no reason to close";
}

TEST_F(KernelLifecycle, RefusedConnectionIsOneAbortOnTheHostThread)
{
    const int switches = process.SwitchCount();
    ASSERT_NE(base->LoginRoom(42, "127.0.0.1", peers::freeLoopbackPort(), "", "device", 0), 0)
        << "the connection is started; its refusal comes later";
    ASSERT_TRUE(SwitchesAfter(switches));
    EXPECT_EQ(process.Count("OnConnetAborted"), 0u) << "held until the host runs its tasks";
    RunHeld();
    EXPECT_EQ(process.Texts(), (std::vector<std::string> { "OnConnetAborted" }));
    EXPECT_EQ(process.ThreadOf("OnConnetAborted"), std::this_thread::get_id());
    EXPECT_EQ(kernel->GetRoomKernel().GetRoomId(), 0);
    EXPECT_TRUE(Eventually([&] { return kernel->IsIdle(); }));
}

TEST_F(KernelLifecycle, ReconnectAfterALossHearsTheOldEndBeforeTheNewRoom)
{
    LoggedInHeld();
    const size_t before = process.Texts().size();
    int switches = process.SwitchCount();
    ASSERT_TRUE(peer.closeConnection());
    ASSERT_TRUE(SwitchesAfter(switches));

    // The host logs in again before it has run the tasks of the loss.
    ASSERT_NE(Login(), 0);
    ASSERT_TRUE(peer.waitForConnection(5000ms, 2));
    auto login = peer.waitForLogin();
    ASSERT_TRUE(login);
    EXPECT_EQ(login->roomId, 42);
    switches = process.SwitchCount();
    ASSERT_TRUE(peer.sendLoginReply({ .token = 6, .type = 0 }));
    ASSERT_TRUE(SwitchesAfter(switches));
    switches = process.SwitchCount();
    ASSERT_TRUE(peer.sendChat({ .roomId = 42, .fromUserId = 9, .content = "second life" }));
    ASSERT_TRUE(SwitchesAfter(switches));

    RunHeld();
    const auto texts = TextsFrom(before);
    ASSERT_EQ(texts.size(), 3u) << ::testing::PrintToString(texts);
    EXPECT_EQ(texts[0], "OnConnetAborted");
    EXPECT_EQ(texts[1].rfind("OnLoginSucc", 0), 0u);
    EXPECT_EQ(texts[2], kChat + "second life");
    for (const auto& event : process.Events())
        EXPECT_EQ(event.thread, std::this_thread::get_id()) << event.text;
    EXPECT_EQ(kernel->GetRoomKernel().GetRoomId(), 42) << "the loss of the old connection leaves the new room";
}
