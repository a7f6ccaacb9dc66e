// The room's player view on a real broadcast whose server misbehaves, by the
// daemon's pid: nginx-rtmp killed and kept away, then started again with the
// broadcast; or frozen for a while. And a server that takes the connection
// and goes quiet, from its first byte or midway. The room must say it
// reconnects while the stream is gone and play again soon after it is back;
// what is heard is read from the player's own count of sound, the real clock
// only bounds the waits.
#include "live_room/LiveStreamFixture.h"
#include "StallingStreamRelay.h"

#include "live_room/XXBiliVideoView.h"
#include "platform/ui/UIRender.h"

#include <set>

using namespace std::chrono_literals;

namespace {

constexpr const char* kReconnectingLine = "正在重新连接";
// The sound that counts as the room playing again: more than a stray packet.
constexpr double kHeard = 0.3;

struct Fault {
    const char* name;
    bool kill;                     // killed and started again; otherwise frozen and let go
    std::chrono::seconds away;
    std::chrono::milliseconds back; // sound again within this of the return
};

void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.name; }

class PlayerOnAStream : public live_room_test::LiveStreamTest {
protected:
    void SetUp() override
    {
        LiveStreamTest::SetUp();
        view = ui::make<XXBiliVideoView>(ui::mainScreenBounds());
    }
    void TearDown() override
    {
        view.reset();
        LiveStreamTest::TearDown();
    }

    // Sound heard from the view's current player since `from` was read of
    // `player`, when the view had opened `reopens` players again; another
    // player counts from its start. The view's own count tells its retries
    // apart, since a new player may take the old one's address.
    double heardSince(const platform::MediaPlayer* player, int32_t reopens, double from) const
    {
        const auto& now = view->playController();
        if (!now)
            return 0;
        const bool same = now.get() == player && view->reopens() == reopens;
        return same ? now->secondsOfSoundPlayed() - from : now->secondsOfSoundPlayed();
    }
    // Runs the loop until pred holds or the timeout passes; the player's
    // counts change on its thread, so a timer makes the loop look again.
    bool runUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout)
    {
        const auto tick = loop().addTimer(20ms, platform::sessionFree([] {}));
        const bool met = loop().runUntil(pred, timeout);
        loop().cancel(tick);
        return met;
    }
    bool saysReconnecting() const { return ui::dumpTree(*view).find(kReconnectingLine) != std::string::npos; }

    std::shared_ptr<XXBiliVideoView> view;
};

class StreamServerFaults : public PlayerOnAStream, public ::testing::WithParamInterface<Fault> {};

TEST_P(StreamServerFaults, PlaysAgainSoonAfterTheServerIsBack)
{
    const Fault& fault = GetParam();
    // The stream exists a moment after nginx took the publish; a player that
    // came too early hears nothing and is opened again.
    bool playing = false;
    const auto deadline = std::chrono::steady_clock::now() + 40s;
    while (!playing && std::chrono::steady_clock::now() < deadline) {
        view->setPullUrl(stream.url());
        playing = runUntil([&] { return heardSince(nullptr, -1, 0) >= kHeard; }, 8s);
    }
    ASSERT_TRUE(playing) << "no sound from " << stream.url();
    EXPECT_FALSE(saysReconnecting());

    if (fault.kill) {
        // Counted by the view: a new player may well take the address of the
        // one it replaces, and a refused open lives too briefly to be seen.
        const int32_t reopensBefore = view->reopens();
        stream.nginx().crash();
        stream.stopPublisher();
        // Away: the room says so all along, and goes on trying.
        EXPECT_TRUE(runUntil([&] { return saysReconnecting(); }, 5s)) << ui::dumpTree(*view);
        runUntil([] { return false; }, fault.away);
        EXPECT_TRUE(saysReconnecting()) << ui::dumpTree(*view);
        EXPECT_TRUE(view->isReconnecting());
        // A pause capped at 2 s between tries, each refused at once.
        EXPECT_GE(view->reopens() - reopensBefore, int32_t(fault.away.count() / 4))
            << "players opened while the server was gone";
        ASSERT_TRUE(stream.nginx().restart()) << stream.nginx().error();
        const auto why = stream.publish();
        ASSERT_TRUE(why.empty()) << why;
    } else {
        stream.nginx().freeze();
        runUntil([] { return false; }, fault.away);
        stream.nginx().thaw();
    }
    // Back: sound from the player within the bound, and the line gone.
    const auto* player = view->playController().get();
    const int32_t reopensAtReturn = view->reopens();
    const double from = player ? player->secondsOfSoundPlayed() : 0;
    const auto returned = std::chrono::steady_clock::now();
    const bool heard = runUntil([&] { return heardSince(player, reopensAtReturn, from) >= kHeard; }, fault.back);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - returned);
    ASSERT_TRUE(heard) << "heard " << heardSince(player, reopensAtReturn, from) << " s within " << fault.back.count()
                       << " ms of the return; " << ui::dumpTree(*view);
    std::printf("[ figure ] %s: %.1f s of sound %lld ms after the return\n", fault.name, heardSince(player, reopensAtReturn, from),
                static_cast<long long>(took.count()));
    EXPECT_TRUE(runUntil([&] { return !saysReconnecting(); }, 1s)) << ui::dumpTree(*view);
    EXPECT_FALSE(view->isReconnecting());
}

INSTANTIATE_TEST_SUITE_P(Short, StreamServerFaults,
                         ::testing::Values(Fault{"killed10s", true, 10s, 5000ms}, Fault{"frozen3s", false, 3s, 2000ms}),
                         [](const auto& info) { return std::string(info.param.name); });
struct Quiet {
    const char* name;
    size_t passed;                    // bytes the server sends before it goes quiet
    std::chrono::milliseconds saying; // the reconnecting line within this of the silence
};

void PrintTo(const Quiet& quiet, std::ostream* out) { *out << quiet.name; }

class QuietStreamServer : public PlayerOnAStream, public ::testing::WithParamInterface<Quiet> {};

// The server takes the connection and then sends nothing more, holding it
// open: the room says it reconnects soon after the silence (within 5 s of
// an open that stalls), goes on trying, and plays within 5 s of a real
// server on the same address.
TEST_P(QuietStreamServer, SaysItReconnectsAndPlaysSoonAfterARealServerIsBack)
{
    live_room_test::StallingStreamRelay server(stream.nginx().port(), GetParam().passed);
    ASSERT_NE(server.port(), 0);
    view->setPullUrl(server.url("room42"));
    ASSERT_TRUE(runUntil([&] { return server.held() >= 1; }, 20s)) << "the server never went quiet";
    const auto quiet = std::chrono::steady_clock::now();
    EXPECT_TRUE(runUntil([&] { return saysReconnecting(); }, GetParam().saying)) << ui::dumpTree(*view);
    const auto said = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - quiet);
    std::printf("[ figure ] %s: reconnecting said %lld ms after the server went quiet\n", GetParam().name,
                static_cast<long long>(said.count()));
    // Still quiet: the room tries again rather than wait on the held connection.
    EXPECT_TRUE(runUntil([&] { return server.accepted() >= 2; }, 5s)) << "connections: " << server.accepted();
    EXPECT_TRUE(view->isReconnecting());
    EXPECT_TRUE(saysReconnecting()) << ui::dumpTree(*view);

    const auto* player = view->playController().get();
    const int32_t reopensAtReturn = view->reopens();
    const double from = player ? player->secondsOfSoundPlayed() : 0;
    server.letThrough();
    const auto returned = std::chrono::steady_clock::now();
    const bool heard = runUntil([&] { return heardSince(player, reopensAtReturn, from) >= kHeard; }, 5s);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - returned);
    ASSERT_TRUE(heard) << "heard " << heardSince(player, reopensAtReturn, from) << " s within 5 s of the return; "
                       << ui::dumpTree(*view);
    std::printf("[ figure ] %s: sound %lld ms after the return\n", GetParam().name,
                static_cast<long long>(took.count()));
    EXPECT_TRUE(runUntil([&] { return !saysReconnecting(); }, 1s)) << ui::dumpTree(*view);
    EXPECT_FALSE(view->isReconnecting());
}

INSTANTIATE_TEST_SUITE_P(Short, QuietStreamServer,
                         ::testing::Values(
                             // A listener that reads and never writes: the handshake waits.
                             Quiet{"silent", 0, 5000ms},
                             // The handshake (3073 bytes) and a little: the open waits.
                             Quiet{"after3_5KB", 3584, 5000ms},
                             // Well into the stream: pictures were drawn, then nothing,
                             // which the frame-rate check gives up on after its 5 s.
                             Quiet{"after256KB", 256 * 1024, 7500ms}),
                         [](const auto& info) { return std::string(info.param.name); });

// A minute away: a group of its own, beside the others.
INSTANTIATE_TEST_SUITE_P(Long, StreamServerFaults, ::testing::Values(Fault{"killed60s", true, 60s, 5000ms}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
