// The room client on the real room-server kernel against the loopback room
// server whose port goes silent: every packet dropped (nftables, in a network
// of the program's own; no reset, nothing answered), as a server that died
// behind a lost route or a mobile link gone dead. The loss must be noticed
// within a heartbeat period and end in the room's own lost-connection road; a
// line said meanwhile is not shown as said; the room comes back once packets
// flow again. Real clock (TCP's own timers decide), bounded waits.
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

class RoomDroppedPacketsTest : public room_test::RoomLoopbackFixture,
                               public ::testing::WithParamInterface<DroppedPacketsCase> {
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

} // namespace

TEST_P(RoomDroppedPacketsTest, ASilentRoomServerIsNoticedWithinAHeartbeatAndTheRoomComesBack)
{
    ASSERT_NO_FATAL_FAILURE(enter(kDroppedPublicChatOn));

    ASSERT_TRUE(dropped.drop(peer.port())) << dropped.error();
    const auto silentFrom = std::chrono::steady_clock::now();
    if (const char* line = GetParam().saidIntoTheSilence) {
        // The socket still looks alive: the line goes out, and is lost.
        ASSERT_EQ(client->SendChatID(0, line, 0), 5);
        ASSERT_TRUE(screen->waitFor("OnSendChatResult"));
    }
    const size_t shownBefore = screen->count("OnPublicChatNotify kind 0");
    ASSERT_TRUE(loop.runUntil([&] { return web->tips.load() >= 1; }, kDroppedNoticedWithin))
        << "the silent room server was not noticed within " << kDroppedNoticedWithin.count() << " s";
    const auto noticedAfter =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - silentFrom);
    std::cout << "silent room server noticed after " << noticedAfter.count() << " ms\n";
    RecordProperty("noticed_ms", std::to_string(noticedAfter.count()));
    EXPECT_EQ(web->tips.load(), 1) << "the loss is told once";

    // Said now, with the connection known to be gone: nothing shows it as said.
    const size_t results = screen->count("OnSendChatResult");
    ASSERT_EQ(client->SendChatID(0, "said while lost", 0), 5);
    ASSERT_TRUE(screen->waitFor("OnSendChatResult", results + 1));
    EXPECT_EQ(screen->count("OnSendChatResult 1001"), 1u) << testing::PrintToString(screen->texts());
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
    ASSERT_TRUE(peer.waitForRecordCount(peers::rid::Chat, 1, 10s)) << "the line said after the return";
    // Nothing lost in the silence is sent again on the new connection, out of
    // its time.
    EXPECT_EQ(linesTheServerHeard(), std::vector<std::string>{"back again"});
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
