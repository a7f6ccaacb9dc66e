// The room's player view on the real network player and a real broadcast:
// ffmpeg publishes to nginx-rtmp, the view plays it, reads the stream's own
// rate and its output rate, and when the broadcast ends the watchdog reopens
// the address after its 50 low ticks. Real clock, bounded waits.
#include "LiveStreamFixture.h"

#include "live_room/XXBiliVideoView.h"

#include <algorithm>

using namespace std::chrono_literals;

namespace {

class PlayerOnLiveStream : public live_room_test::LiveStreamTest {
protected:
    void TearDown() override
    {
        view.reset();
        LiveStreamTest::TearDown();
    }

    std::shared_ptr<XXBiliVideoView> view;
};

TEST_F(PlayerOnLiveStream, ReadsTheStreamsRatesAndReopensAfterTheBroadcastStalls)
{
    view = ui::make<XXBiliVideoView>(ui::mainScreenBounds());
    // The stream is there a moment after nginx took the publish; a player that
    // came too early gets no picture and is opened again.
    bool playing = false;
    const auto deadline = std::chrono::steady_clock::now() + 40s;
    while (!playing && std::chrono::steady_clock::now() < deadline) {
        view->setPullUrl(stream.url());
        playing = loop().runUntil(
            [this] {
                const auto& player = view->playController();
                return (view->isRendered() & 2) != 0 && player && player->fpsInOutput() >= 6;
            },
            8s);
    }
    ASSERT_TRUE(playing) << "no picture from " << stream.url();
    const auto player = view->playController();
    EXPECT_EQ(int(player->fpsAtMetadata()), 15);
    // A second of steady play fills the output count's window.
    loop().runUntil([] { return false; }, 1200ms);
    const double output = player->fpsInOutput();
    EXPECT_GE(output, 6);
    EXPECT_LE(output, 50);
    EXPECT_EQ(view->playController(), player) << "a steady picture restarts nothing";
    EXPECT_TRUE(view->watchdogRunning());

    // The broadcast ends: no more pictures, and after 50 ticks at 5 fps or
    // less the view opens the same address again with a new player.
    stream.stopPublisher();
    int mostLowTicks = 0;
    const bool reopened = loop().runUntil(
        [&] {
            mostLowTicks = std::max(mostLowTicks, view->fpsLowNumber());
            return view->playController() != player;
        },
        40s);
    ASSERT_TRUE(reopened) << "low ticks: " << view->fpsLowNumber();
    EXPECT_GE(mostLowTicks, XXBiliVideoView::kLowTicks - 1);
    ASSERT_TRUE(view->playController());
    EXPECT_EQ(view->url(), stream.url());
    EXPECT_EQ(view->fpsLowNumber(), 0);
    EXPECT_TRUE(view->watchdogRunning());
}

} // namespace
