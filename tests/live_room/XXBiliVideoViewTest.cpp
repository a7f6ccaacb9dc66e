#include "LiveRoomFixture.h"

#include "live_room/XXBiliVideoView.h"
#include "model/VMMicInfoItem.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIRender.h"

#include <functional>

using live_room_test::LiveRoomTest;
using platform::MediaPlayerOptions;

namespace {

constexpr const char* kUrl = "rtmp://127.0.0.1:1935/live/room42";

bool saysReconnecting(const XXBiliVideoView& view)
{
    return ui::dumpTree(view).find("正在重新连接") != std::string::npos;
}

class PlayerView : public LiveRoomTest {
protected:
    void SetUp() override
    {
        LiveRoomTest::SetUp();
        view = ui::make<XXBiliVideoView>(ui::mainScreenBounds());
    }
    void TearDown() override
    {
        view.reset();
        LiveRoomTest::TearDown();
    }
    // A player that has drawn its first picture, at the given output rate.
    std::shared_ptr<platform::FakeMediaPlayer> rendering()
    {
        view->setPullUrl(std::string(kUrl));
        auto player = players().back();
        player->renderFirstVideoFrame();
        return player;
    }
    // One watchdog tick per rate.
    void tick(const std::vector<double>& rates)
    {
        for (double rate : rates) {
            players().back()->setFps(rate);
            advance(100);
        }
    }
    static std::vector<double> times(int count, double rate) { return std::vector<double>(size_t(count), rate); }

    std::shared_ptr<XXBiliVideoView> view;
};

TEST_F(PlayerView, StartsThePlayerWithTheRoomsOptions)
{
    view->setPullUrl(std::string(kUrl));
    ASSERT_EQ(players().size(), 1u);
    const auto& player = *players().front();
    EXPECT_EQ(player.url(), kUrl);
    EXPECT_EQ(player.prepareCalls(), 1);
    using Category = MediaPlayerOptions::Category;
    EXPECT_EQ(player.options().intValue(Category::Player, "max-fps", 0), 20);
    EXPECT_EQ(player.options().intValue(Category::Player, "start-on-prepared", 0), 1);
    EXPECT_EQ(player.options().intValue(Category::Format, "analyzeduration", 0), 1000000);
    EXPECT_EQ(player.options().intValue(Category::Codec, "skip_loop_filter", -1), 0);
    // The picture lies under everything else the view holds.
    EXPECT_EQ(view->subviews().front().get(), players().front()->view().get());
    EXPECT_TRUE(view->watchdogRunning());

    // No URL: the running player and the kept URL stay.
    view->setPullUrl(std::nullopt);
    EXPECT_EQ(players().size(), 1u);
    EXPECT_EQ(view->url(), kUrl);
    EXPECT_FALSE(players().front()->isShutDown());
}

TEST_F(PlayerView, PlayAfterStopReopensButNotAfterForceStop)
{
    view->setPullUrl(std::string(kUrl));
    view->stop();
    EXPECT_TRUE(players().front()->isShutDown());
    EXPECT_FALSE(view->watchdogRunning());
    EXPECT_EQ(view->playController(), nullptr);
    view->play();
    ASSERT_EQ(players().size(), 2u);
    EXPECT_EQ(players().back()->url(), kUrl);
    EXPECT_EQ(players().back()->playCalls(), 1);

    view->forceStop();
    EXPECT_FALSE(view->url());
    view->play();
    EXPECT_EQ(players().size(), 2u);
    EXPECT_EQ(view->playController(), nullptr);
}

TEST_F(PlayerView, OtherThanRtmpGetsNoPlayer)
{
    for (const char* url : {"file:///etc/passwd", "http://127.0.0.1/live.flv"}) {
        view->setPullUrl(std::string(url));
        EXPECT_EQ(view->playController(), nullptr) << url;
        EXPECT_FALSE(view->watchdogRunning()) << url;
    }
    EXPECT_TRUE(players().empty());
}

// Each row: the output rates of consecutive watchdog ticks after the first
// picture, and whether the player was restarted.
TEST_F(PlayerView, WatchdogRestartsOnlyAStalledOrRunawayPicture)
{
    struct Row {
        const char* why;
        std::function<std::vector<double>()> rates;
        bool restarts;
    } rows[] = {
        {"49 stalled ticks, then one good tick starts the count again",
         [] { auto r = times(49, 5); r.push_back(20); auto more = times(49, 0); r.insert(r.end(), more.begin(), more.end()); return r; },
         false},
        {"50 stalled ticks are five seconds of a still picture", [] { return times(50, 5); }, true},
        {"10 runaway ticks are one second above 50", [] { return times(10, 51); }, true},
        {"exactly 50 is no runaway and resets the count",
         [] { auto r = times(9, 51); r.push_back(50); auto more = times(9, 60); r.insert(r.end(), more.begin(), more.end()); return r; },
         false},
        {"a runaway tick resets the stalled count",
         [] { auto r = times(49, 1); r.push_back(80); auto more = times(49, 1); r.insert(r.end(), more.begin(), more.end()); return r; },
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        players().clear();
        view->forceStop();
        rendering();
        tick(row.rates());
        advance(0);
        EXPECT_EQ(players().size(), row.restarts ? 2u : 1u);
        if (row.restarts) {
            EXPECT_TRUE(players().front()->isShutDown());
            EXPECT_EQ(players().back()->url(), kUrl);
            EXPECT_TRUE(view->watchdogRunning()); // the fresh player has its own watchdog
            EXPECT_EQ(view->fpsLowNumber() + view->fpsHignNumber(), 0);
        }
    }
}

// A room that never drew (a server that takes the connection and trickles,
// or answers without a stream) is a stalled picture as well: counted from the
// player's open, restarted after five seconds, saying it reconnects.
TEST_F(PlayerView, WatchdogCountsFromTheOpenAndOnlyWhileActive)
{
    view->setPullUrl(std::string(kUrl));
    tick(times(XXBiliVideoView::kLowTicks - 1, 0));
    EXPECT_EQ(view->fpsLowNumber(), XXBiliVideoView::kLowTicks - 1);
    EXPECT_EQ(players().size(), 1u);
    EXPECT_FALSE(saysReconnecting(*view));
    tick(times(1, 0));
    advance(0);
    ASSERT_EQ(players().size(), 2u) << "a player that never drew is given up after 5 s";
    EXPECT_TRUE(players().front()->isShutDown());
    EXPECT_TRUE(view->isReconnecting());
    EXPECT_TRUE(saysReconnecting(*view)) << ui::dumpTree(*view);

    players().back()->renderFirstAudioFrame(); // sound counts as rendered too
    EXPECT_EQ(view->isRendered(), 1);
    EXPECT_FALSE(saysReconnecting(*view));
    ui::UIApplication::sharedApplication().resignActive();
    tick(times(100, 0));
    EXPECT_EQ(view->fpsLowNumber(), 0);
    ui::UIApplication::sharedApplication().enterBackground();
    tick(times(100, 0));
    EXPECT_EQ(view->fpsLowNumber(), 0);
    EXPECT_EQ(players().size(), 2u);

    ui::UIApplication::sharedApplication().enterForeground();
    ui::UIApplication::sharedApplication().becomeActive();
    tick(times(3, 0));
    EXPECT_EQ(view->fpsLowNumber(), 3);
}

TEST_F(PlayerView, LoadingAnimationShowsOnceAndGoesWithThePicture)
{
    view->zovuLiveLoading1();
    view->zovuLiveLoading1();
    int containers = 0;
    for (const auto& sub : view->subviews())
        containers += sub->tag() == XXBiliVideoView::kLoadingTag;
    EXPECT_EQ(containers, 1);
    auto* spinner = dynamic_cast<ui::UIImageView*>(view->viewWithTag(XXBiliVideoView::kLoadingImageTag));
    ASSERT_TRUE(spinner);
    EXPECT_TRUE(spinner->isAnimating());
    EXPECT_EQ(spinner->animationImages().size(), 12u);
    EXPECT_EQ(spinner->frame(), ui::Rect((375 - 40) / 2.0, (667 - 40) / 2.0 - 40, 40, 40));

    // The first picture hides it.
    view->setPullUrl(std::string(kUrl));
    players().back()->renderFirstVideoFrame();
    EXPECT_EQ(view->viewWithTag(XXBiliVideoView::kLoadingTag), nullptr);
    EXPECT_EQ(view->isRendered(), 2);

    // A view narrower than the screen shows none.
    auto narrow = ui::make<XXBiliVideoView>(ui::Rect(0, 0, 354, 300));
    narrow->zovuLiveLoading1();
    EXPECT_EQ(narrow->viewWithTag(XXBiliVideoView::kLoadingTag), nullptr);
}

TEST_F(PlayerView, PlaybackStatesDriveThePlayer)
{
    auto player = rendering();
    view->zovuLiveLoading1();
    player->setPlaybackState(platform::MediaPlaybackState::Playing);
    EXPECT_EQ(view->viewWithTag(XXBiliVideoView::kLoadingTag), nullptr);
    const int plays = player->playCalls();
    player->setLoadState(platform::MediaLoadStatePlayable | platform::MediaLoadStatePlaythroughOK);
    player->postPrepared();
    EXPECT_EQ(player->playCalls(), plays + 2);
    // Paused in the background: stopped, the URL kept for the return.
    ui::UIApplication::sharedApplication().resignActive();
    ui::UIApplication::sharedApplication().enterBackground();
    player->setPlaybackState(platform::MediaPlaybackState::Paused);
    EXPECT_TRUE(player->isShutDown());
    EXPECT_EQ(view->url(), kUrl);
    // A notification of a player that is gone changes nothing.
    player->postPrepared();
    EXPECT_EQ(view->playController(), nullptr);
}

TEST_F(PlayerView, ForceStopNotificationStopsFromAnySender)
{
    rendering();
    platform::NotificationCenter::defaultCenter().post("FORCE_STOP");
    EXPECT_EQ(view->playController(), nullptr);
    EXPECT_EQ(view->url(), kUrl);
}

TEST_F(PlayerView, PlaceholderIsBuiltOnceAndRemovedOnce)
{
    view->removeMao(); // none yet: nothing happens
    auto item = std::make_shared<VMMicInfoItem>();
    view->setHidden(true);
    view->setMicInfoItem(item);
    EXPECT_FALSE(view->isHidden());
    EXPECT_EQ(view->micInfoItem(), item);
    ASSERT_EQ(view->subviews().size(), 1u);
    auto placeholder = view->subviews().front();
    placeholder->setAlpha(0.3);
    view->setMicInfoItem(item);
    EXPECT_EQ(view->subviews().size(), 1u);
    EXPECT_EQ(view->subviews().front(), placeholder);
    EXPECT_EQ(placeholder->alpha(), 1.0);
    const auto* image = dynamic_cast<ui::UIImageView*>(placeholder->subviews().front().get());
    ASSERT_TRUE(image);
    ASSERT_TRUE(image->image());
    EXPECT_EQ(image->image()->name(), "maoboli.jpg");
    EXPECT_EQ(placeholder->subviews().back()->className(), "UIVisualEffectView");

    // The picture goes between the placeholder and the rest.
    view->setPullUrl(std::string(kUrl));
    EXPECT_EQ(view->subviews().front(), placeholder);
    EXPECT_EQ(view->subviews()[1], players().back()->view());

    view->removeMao();
    EXPECT_EQ(placeholder->superview(), nullptr);
    view->removeMao();
}

// The stream's server is gone: every open fails at once. The view opens the
// URL again after 0.25, 0.5, 1 and then every 2 s for as long as it fails,
// says meanwhile that it reconnects, and stops saying so at the first sound.
TEST_F(PlayerView, AFailedStreamIsOpenedAgainUntilItPlays)
{
    rendering();
    EXPECT_FALSE(saysReconnecting(*view));
    players().back()->finish(platform::MediaFinishReason::PlaybackError);
    EXPECT_TRUE(players().back()->isShutDown());
    EXPECT_TRUE(view->isReconnecting());
    EXPECT_TRUE(saysReconnecting(*view)) << ui::dumpTree(*view);
    const int pauses[] = {250, 500, 1000, 2000, 2000, 2000, 2000, 2000};
    for (const int pause : pauses) {
        const size_t made = players().size();
        advance(pause - 1);
        EXPECT_EQ(players().size(), made) << "before the " << pause << " ms pause is over";
        advance(1);
        ASSERT_EQ(players().size(), made + 1) << "after the " << pause << " ms pause";
        EXPECT_EQ(players().back()->url(), kUrl);
        EXPECT_TRUE(saysReconnecting(*view));
        // The open is refused: the player finishes with an error at once.
        players().back()->finish(platform::MediaFinishReason::PlaybackError);
    }
    // Back: the first sound ends the reconnecting, and the pause starts short again.
    advance(2000);
    players().back()->renderFirstAudioFrame();
    EXPECT_FALSE(view->isReconnecting());
    EXPECT_FALSE(saysReconnecting(*view)) << ui::dumpTree(*view);
    const size_t made = players().size();
    players().back()->finish(platform::MediaFinishReason::PlaybackEnded);
    advance(250);
    EXPECT_EQ(players().size(), made + 1);
}

// An open after a failure that neither fails nor plays (a server that takes
// the connection and answers nothing) is a failure too: the watchdog counts
// it from its start. Stopping ends the reconnecting; so does a user's exit.
TEST_F(PlayerView, AHangingReopenIsCountedAndStopEndsTheReconnecting)
{
    rendering();
    players().back()->finish(platform::MediaFinishReason::PlaybackError);
    advance(250);
    ASSERT_EQ(players().size(), 2u);
    tick(times(XXBiliVideoView::kLowTicks, 0));
    advance(0);
    ASSERT_EQ(players().size(), 3u) << "the hanging open is given up after 5 s";
    EXPECT_TRUE(players()[1]->isShutDown());
    EXPECT_TRUE(view->isReconnecting());

    players().back()->finish(platform::MediaFinishReason::PlaybackError);
    view->stop();
    EXPECT_FALSE(view->isReconnecting());
    EXPECT_FALSE(saysReconnecting(*view));
    advance(10000);
    EXPECT_EQ(players().size(), 3u) << "a stopped view opens nothing";

    view->play();
    ASSERT_EQ(players().size(), 4u);
    players().back()->finish(platform::MediaFinishReason::UserExited);
    advance(10000);
    EXPECT_EQ(players().size(), 4u);
    EXPECT_FALSE(view->isReconnecting());
}

// The stream fails while the app is away (a call over it, or sent to the
// background): however many pauses pass, no player is opened for a screen
// nobody sees; once the app is active again the room screen's play opens the
// stream once, and no retry left over from the time away opens a second.
TEST_F(PlayerView, AStreamFailingWhileTheAppIsAwayIsOpenedOnceItIsActiveAgain)
{
    struct Away {
        const char* why;
        bool background;
    } const aways[] = {{"inactive under a call", false}, {"in the background", true}};
    for (const Away& away : aways) {
        SCOPED_TRACE(away.why);
        players().clear();
        view->forceStop();
        auto& app = ui::UIApplication::sharedApplication();
        rendering();
        app.resignActive();
        if (away.background)
            app.enterBackground();
        players().back()->finish(platform::MediaFinishReason::PlaybackError);
        // Every pause of the reopening, and more.
        advance(250 + 500 + 1000 + 4 * 2000);
        EXPECT_EQ(players().size(), 1u) << "a player opened while the app was away";

        if (away.background)
            app.enterForeground();
        app.becomeActive();
        view->play(); // what the room screen does on becoming active
        advance(0);
        ASSERT_EQ(players().size(), 2u);
        EXPECT_EQ(players().back()->url(), kUrl);
        EXPECT_FALSE(players().back()->isShutDown());
        // The stream is back and plays at its rate.
        players().back()->renderFirstVideoFrame();
        players().back()->setFps(20);
        advance(10000);
        EXPECT_EQ(players().size(), 2u) << "the stream was opened more than once on the return";
    }
}

TEST_F(PlayerView, AFreedViewIsNotRestarted)
{
    rendering();
    tick(times(49, 0));
    // The 50th tick hands the restart to the main loop; the view goes first.
    view->checkFPS();
    view.reset();
    advance(0);
    EXPECT_EQ(players().size(), 1u);
    EXPECT_TRUE(players().front()->isShutDown());
}

} // namespace
