// The room client on the real room-server kernel against the loopback room
// server whose port goes silent: every packet dropped (nftables, in a network
// of the program's own; no reset, nothing answered), as a server that died
// behind a lost route or a mobile link gone dead. The loss must be noticed
// within a heartbeat period and end in the room's own lost-connection road; a
// line said meanwhile is not shown as said, and is answered "no network" at
// the loss; the room comes back once packets flow again. A line said into a
// silence that ends before TCP gives up is shown once the server has it.
// Real clock (TCP's own timers decide), bounded waits.
#include "../RoomLoopbackFixture.h"

#include "peers/RoomRecords.h"
#include "peers/RoomServerPeer.h"
#include "support/PrivateNetwork.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <thread>

using namespace std::chrono_literals;

namespace {

// The room kernel's heartbeat period: the bound within which a silent room
// server is noticed (10 to 14 s measured). The wait allows as much again for
// a machine so loaded that the kernel's thread or the main loop wait their
// turn; the old socket took TCP's retransmissions, a quarter of an hour.
constexpr auto kDroppedHeartbeatPeriod = 20s;
constexpr auto kDroppedNoticedWithin = 2 * kDroppedHeartbeatPeriod;

// What the client does while the server is silent: nothing (the keep-alive
// probes go unanswered), or say a line (its bytes go unacknowledged).
struct DroppedPacketsCase {
    const char* name;
    const char* saidIntoTheSilence; // nullptr: nothing said
};

void PrintTo(const DroppedPacketsCase& c, std::ostream* os) { *os << c.name; }

constexpr int32_t kDroppedPublicChatOn = 3;

class RoomDroppedPacketsBriefTest : public room_test::RoomLoopbackFixture {
protected:
    void SetUp() override
    {
        if (const auto why = test_support::PrivateNetwork::unavailableReason(); !why.empty())
            GTEST_SKIP() << why;
        RoomLoopbackFixture::SetUp();
        started = true;
    }

    void TearDown() override
    {
        if (!started)
            return;
        dropped.letThrough();
        RoomLoopbackFixture::TearDown();
    }

    // Pumps the main loop until the peer has seen `count` connections.
    bool awaitConnection(int count)
    {
        std::thread watcher([&] {
            if (peer.waitForConnection(10s, count))
                loop.wake();
        });
        const bool connected = loop.runUntil([&] { return peer.connectionCount() >= count; }, 10s);
        watcher.join();
        return connected;
    }

    // Whether TCP has sent a segment again since the count was `before`,
    // within TCP's own bound for giving up.
    static bool resentSince(long before)
    {
        const auto until = std::chrono::steady_clock::now() + kDroppedHeartbeatPeriod;
        while (test_support::PrivateNetwork::retransmittedSegments() <= before) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

    // The chat lines the peer received, in order.
    std::vector<std::string> linesTheServerHeard() const
    {
        std::vector<std::string> lines;
        for (const auto& record : peer.records(peers::rid::Chat))
            if (auto line = peers::decodeChat(record.bytes))
                lines.push_back(line->content);
        return lines;
    }

    bool started = false;
    test_support::DroppedTcpPort dropped;
};

class RoomDroppedPacketsTest : public RoomDroppedPacketsBriefTest,
                               public ::testing::WithParamInterface<DroppedPacketsCase> {};

} // namespace

TEST_P(RoomDroppedPacketsTest, ASilentRoomServerIsNoticedWithinAHeartbeatAndTheRoomComesBack)
{
    ASSERT_NO_FATAL_FAILURE(enter(kDroppedPublicChatOn));

    ASSERT_TRUE(dropped.drop(peer.port())) << dropped.error();
    const auto silentFrom = std::chrono::steady_clock::now();
    const size_t shownBefore = screen->count("OnPublicChatNotify kind 0");
    const char* saidIntoTheSilence = GetParam().saidIntoTheSilence;
    if (saidIntoTheSilence) {
        // The socket still looks alive: the line goes out, and is lost.
        ASSERT_EQ(client->SendChatID(0, saidIntoTheSilence, 0), 5);
    }
    ASSERT_TRUE(loop.runUntil([&] { return web->tips.load() >= 1; }, kDroppedNoticedWithin))
        << "the silent room server was not noticed within " << kDroppedNoticedWithin.count() << " s";
    const auto noticedAfter =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - silentFrom);
    std::cout << "silent room server noticed after " << noticedAfter.count() << " ms\n";
    RecordProperty("noticed_ms", std::to_string(noticedAfter.count()));
    EXPECT_EQ(web->tips.load(), 1) << "the loss is told once";
    if (saidIntoTheSilence) {
        // Its bytes were never acknowledged: the loss answers it.
        ASSERT_TRUE(screen->waitFor("OnSendChatResult")) << "the line said into the silence is never answered";
        EXPECT_EQ(room_test::withPrefix(screen->texts(), "OnSendChatResult"),
            std::vector<std::string>{"OnSendChatResult 1001"});
        EXPECT_EQ(screen->count("OnPublicChatNotify kind 0"), shownBefore) << "the lost line is shown as said";
    }

    // Said now, with the connection known to be gone: nothing shows it as said.
    const size_t results = screen->count("OnSendChatResult");
    ASSERT_EQ(client->SendChatID(0, "said while lost", 0), 5);
    ASSERT_TRUE(screen->waitFor("OnSendChatResult", results + 1));
    EXPECT_EQ(screen->count("OnSendChatResult 1001"), results + 1) << testing::PrintToString(screen->texts());
    EXPECT_EQ(screen->count("OnPublicChatNotify kind 0"), shownBefore) << "the line is shown as said";

    // The port answers again; the room is entered again the way the account
    // service does it after a loss.
    ASSERT_TRUE(dropped.letThrough()) << dropped.error();
    client->reConnectionRoom(0.1);
    ASSERT_TRUE(awaitConnection(2)) << "a second connection";
    const auto again = peer.waitForLogin();
    ASSERT_TRUE(again);
    ASSERT_TRUE(again->ok()) << again->error;
    ASSERT_TRUE(peer.sendLoginReply({.token = 10, .type = 0, .roomState = kDroppedPublicChatOn}));
    // The screen's success comes after the room has taken the login's state
    // (public chat on); isSuc() is set before it.
    ASSERT_TRUE(screen->waitFor("OnLoginRoomSucc", 2)) << "in the room again";
    ASSERT_EQ(client->SendChatID(0, "back again", 0), 5);
    ASSERT_TRUE(screen->waitFor("OnPublicChatNotify kind 0", shownBefore + 1));
    ASSERT_TRUE(screen->waitFor("OnSendChatResult -1"));
    ASSERT_TRUE(peer.waitForRecordCount(peers::rid::Chat, 1, 10s)) << "the line said after the return";
    // Nothing lost in the silence is sent again on the new connection, out of
    // its time.
    EXPECT_EQ(linesTheServerHeard(), std::vector<std::string>{"back again"});
}

// Packets lost for a moment, as on a mobile link that drops out and comes
// back: TCP sends the lines again and the server gets them, so they are
// shown, in the order said, once its TCP acknowledges them, and not before.
TEST_F(RoomDroppedPacketsBriefTest, LinesSaidIntoABriefSilenceAreShownOnceTheServerHasThem)
{
    ASSERT_NO_FATAL_FAILURE(enter(kDroppedPublicChatOn));
    const size_t shownBefore = screen->count("OnPublicChatNotify kind 0");
    const size_t answeredBefore = screen->count("OnSendChatResult");
    const long resentBefore = test_support::PrivateNetwork::retransmittedSegments();
    ASSERT_GE(resentBefore, 0) << "no TCP counts in /proc/net/snmp";

    ASSERT_TRUE(dropped.drop(peer.port())) << dropped.error();
    ASSERT_EQ(client->SendChatID(0, "first", 0), 5);
    ASSERT_EQ(client->SendChatID(0, "second", 0), 5);
    // TCP sending a line again shows it went out and went unanswered: it
    // must not be shown yet. The count moves without any event the main loop
    // would wake for, so it is read here, the loop's posted work run after.
    ASSERT_TRUE(resentSince(resentBefore)) << "the lines were never sent again";
    loop.drain();
    EXPECT_EQ(screen->count("OnPublicChatNotify kind 0"), shownBefore) << "shown as said before the server had it";
    EXPECT_EQ(screen->count("OnSendChatResult"), answeredBefore);

    ASSERT_TRUE(dropped.letThrough()) << dropped.error();
    ASSERT_TRUE(screen->waitFor("OnSendChatResult", answeredBefore + 2)) << "the lines are never settled";
    const auto shown = room_test::withPrefix(screen->texts(), "OnPublicChatNotify kind 0");
    EXPECT_EQ(std::vector<std::string>(shown.begin() + static_cast<long>(shownBefore), shown.end()),
        (std::vector<std::string>{"OnPublicChatNotify kind 0 first", "OnPublicChatNotify kind 0 second"}));
    const auto answers = room_test::withPrefix(screen->texts(), "OnSendChatResult");
    EXPECT_EQ(std::vector<std::string>(answers.begin() + static_cast<long>(answeredBefore), answers.end()),
        (std::vector<std::string>{"OnSendChatResult -1", "OnSendChatResult -1"}));
    ASSERT_TRUE(peer.waitForRecordCount(peers::rid::Chat, 2, 10s));
    EXPECT_EQ(linesTheServerHeard(), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(web->tips.load(), 0) << "the room was taken for lost";
}

INSTANTIATE_TEST_SUITE_P(Silences, RoomDroppedPacketsTest,
    ::testing::Values(DroppedPacketsCase{"idle", nullptr}, DroppedPacketsCase{"lineSaid", "into the silence"}),
    [](const ::testing::TestParamInfo<DroppedPacketsCase>& info) { return std::string(info.param.name); });

int main(int argc, char** argv)
{
    test_support::PrivateNetwork::enter(argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
