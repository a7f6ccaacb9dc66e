// The accompaniment front: progress notices every 0.1 s on the main loop and
// what they carry when the song's length is unknown.
#include "MediaTestSupport.h"

#include "karaoke/HCPlayerManager.h"
#include "karaoke/player/FakePlayerModule.h"
#include "media_service/VMCaptureMedia.h"
#include "platform/MainLoop.h"
#include "platform/NotificationCenter.h"
#include "support/ChildCase.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct ProgressLog {
    std::vector<nlohmann::json> notices;
    ProgressLog()
    {
        platform::NotificationCenter::defaultCenter().addObserver(
            VMCaptureMedia::kUpdatePlayerCurrentTime, this,
            [this](const platform::Notification& n) { notices.push_back(n.userInfo); });
    }
    ~ProgressLog() { platform::NotificationCenter::defaultCenter().removeObserver(this); }
};

TEST(PlayerProgress, UnknownDurationPostsZeroNotNaN)
{
    fake_player::Scope fake;
    auto& media = VMCaptureMedia::defaultCaptureMedia();
    ProgressLog log;
    media.OnPlayerCurrentTime(1500.0);
    ASSERT_EQ(log.notices.size(), 1u);
    const auto& info = log.notices[0];
    EXPECT_EQ(info["CURRENT_TIME"].get<double>(), 0.0);
    EXPECT_FALSE(std::isnan(info["CURRENT_TIME"].get<double>()));
    EXPECT_EQ(info["TOTLE_TIME"].get<double>(), 0.0);
    EXPECT_EQ(info["CURRENT"].get<double>(), 1500.0);
    EXPECT_EQ(media.audio_song_current_progress(), 0.0);
}

TEST(PlayerProgress, SmallerTimeIsPostedButTheLargestIsKept)
{
    auto& media = VMCaptureMedia::defaultCaptureMedia();
    fake_player::Scope fake;
    fake.state->duration = 10000;
    ProgressLog log;
    media.OnPlayerCurrentTime(4000.0);
    media.OnPlayerCurrentTime(2500.0);
    ASSERT_EQ(log.notices.size(), 2u);
    EXPECT_DOUBLE_EQ(log.notices[1]["CURRENT_TIME"].get<double>(), 0.25);
    EXPECT_DOUBLE_EQ(log.notices[1]["TOTLE_TIME"].get<double>(), 10000.0);
    EXPECT_DOUBLE_EQ(media.currentTime(), 4000.0);
}

TEST(PlayerProgress, ResumeSeeksThePlayerToTheLargestTimeSeenAndStartsAgainFromZero)
{
    auto& media = VMCaptureMedia::defaultCaptureMedia();
    auto& player = HCPlayerManager::defaultManager();
    fake_player::Scope fake;
    fake.state->duration = 10000;
    media.resumeCurrentTime();  // whatever an earlier case left
    struct Row {
        std::vector<double> times;  // reported by the player before the resume
        double seekTo;              // where the player is after it
    };
    const Row rows[] = {
        {{1200.0, 4250.7, 3000.0}, 4250.0},  // the largest, in whole milliseconds
        {{}, 0.0},                           // nothing since the last resume
        {{900.0}, 900.0},
    };
    for (const Row& row : rows) {
        for (double t : row.times)
            media.OnPlayerCurrentTime(t);
        media.resumeCurrentTime();
        EXPECT_DOUBLE_EQ(player.getCurrentTime(), row.seekTo);
        EXPECT_EQ(media.currentTime(), 0.0);
    }
}

// The capture media's first use makes the player and its timer, which must
// fall on the virtual clock; the program's other cases share its process and
// may have made them on the real one, so the case runs alone in a child.
// While a song plays the progress comes every tenth of a second.
TEST(PlayerProgressChild, DISABLED_TheTimerReportsEveryTenthOfASecondOnTheMainLoop)
{
    auto& loop = platform::MainLoop::main();
    loop.useVirtualClock(true);
    VMCaptureMedia::defaultCaptureMedia();  // makes the player and its timer
    fake_player::Scope fake;
    fake.state->playing = true;
    ProgressLog log;
    loop.advance(std::chrono::milliseconds(1000));
    EXPECT_EQ(log.notices.size(), 10u);
    loop.useVirtualClock(false);
}

TEST(PlayerProgress, TheTimerReportsEveryTenthOfASecondOnTheMainLoop)
{
    EXPECT_EQ(test_support::runCaseInChild(
                  "PlayerProgressChild.DISABLED_TheTimerReportsEveryTenthOfASecondOnTheMainLoop"),
              0);
}

struct TickLog : HCPlayerManagerDelegate {
    int ticks = 0;
    void OnPlayerCurrentTime(double) override { ++ticks; }
};

// With only the capture front listening and nothing playing, the player's
// timer rests and the loop has nothing due; each thing that can see a tick
// brings the ticks back on the 0.1 s cadence.
TEST(PlayerProgressChild, DISABLED_TheTimerRestsWhileNoTickCanBeSeen)
{
    using namespace std::chrono_literals;
    auto& loop = platform::MainLoop::main();
    loop.useVirtualClock(true);
    fake_player::Scope fake;
    auto& media = VMCaptureMedia::defaultCaptureMedia();
    auto& player = HCPlayerManager::defaultManager();
    ASSERT_EQ(player.delegate(), &media);
    fake.state->duration = 10000;
    loop.advance(1000ms);
    EXPECT_FALSE(loop.hasTimers(&player)) << "nothing loaded, no lyric view, nobody observing";

    // An observer of the progress: every 0.1 s while the song plays, with
    // what the player says; once it has stopped, one more and then rest.
    fake.state->position = 2500;
    fake.state->playing = true;
    {
        ProgressLog log;
        loop.advance(1000ms);
        ASSERT_EQ(log.notices.size(), 10u);
        for (const auto& info : log.notices) {
            EXPECT_DOUBLE_EQ(info["CURRENT_TIME"].get<double>(), 0.25);
            EXPECT_DOUBLE_EQ(info["TOTLE_TIME"].get<double>(), 10000.0);
            EXPECT_DOUBLE_EQ(info["CURRENT"].get<double>(), 2500.0);
        }
        fake.state->playing = false;
        loop.advance(1000ms);
        EXPECT_EQ(log.notices.size(), 11u) << "the stopped state, once";
        EXPECT_FALSE(loop.hasTimers(&player)) << "stopped: nothing changes";
    }
    EXPECT_DOUBLE_EQ(media.currentTime(), 2500.0);
    {
        ProgressLog late;
        loop.advance(1000ms);
        EXPECT_EQ(late.notices.size(), 1u) << "an observer that comes while nothing plays hears the state once";
    }
    loop.advance(200ms);
    EXPECT_FALSE(loop.hasTimers(&player));

    // A position not yet taken in is taken in at the next tick.
    media.resumeCurrentTime();
    EXPECT_EQ(media.currentTime(), 0.0);
    loop.advance(100ms);
    EXPECT_DOUBLE_EQ(media.currentTime(), 2500.0);
    loop.advance(200ms);
    EXPECT_FALSE(loop.hasTimers(&player));

    // A song with its lyrics: the capture front follows the player again.
    auto host = ui::make<ui::UIView>(ui::Rect(0, 0, 320, 480));
    auto view = media.audio_song_initPlayerWithMusicFilePath("/song.mp3", "/song.mdm", host.get(), 0, 300,
                                                             platform::Size{320, 80});
    ASSERT_TRUE(view);
    host->addSubview(view);
    media.audio_song_startPlay();
    fake.state->playing = true;
    fake.state->position = 4000;
    loop.advance(100ms);
    EXPECT_DOUBLE_EQ(media.currentTime(), 4000.0);
    EXPECT_FALSE(view->isHidden());
    fake.state->playing = false;  // the player stopped on its own
    loop.advance(100ms);
    EXPECT_TRUE(view->isHidden());
    fake.state->done = true;
    loop.advance(100ms);
    EXPECT_EQ(view->superview(), nullptr) << "a finished song's lyrics go away";
    EXPECT_FALSE(media.lrcView());
    media.audio_song_reset();
    loop.advance(300ms);
    EXPECT_FALSE(loop.hasTimers(&player));

    // Any other delegate is told every 0.1 s whatever the state.
    TickLog other;
    player.setDelegate(&other);
    loop.advance(1000ms);
    EXPECT_EQ(other.ticks, 10);
    player.setDelegate(&media);
    loop.useVirtualClock(false);
}

TEST(PlayerProgress, TheTimerRestsWhileNoTickCanBeSeen)
{
    EXPECT_EQ(test_support::runCaseInChild("PlayerProgressChild.DISABLED_TheTimerRestsWhileNoTickCanBeSeen"), 0);
}

TEST(PlayerProgress, LyricViewFollowsPlayAndPauseAndGoesAwayOnReset)
{
    auto& media = VMCaptureMedia::defaultCaptureMedia();
    auto host = ui::make<ui::UIView>(ui::Rect(0, 0, 320, 480));
    auto view = media.audio_song_initPlayerWithMusicFilePath("/nonexistent/song.mp3", "/nonexistent/song.rar", host.get(),
                                                             10.7, 20.2, platform::Size{300.9, 80.0});
    ASSERT_TRUE(view);
    EXPECT_EQ(view->superview(), nullptr);  // the room screen places it
    host->addSubview(view);
    EXPECT_EQ(view->frame(), ui::Rect(10, 20, 300, 80));  // placed at whole points
    EXPECT_EQ(media.audio_song_url(), std::optional<std::string>("/nonexistent/song.mp3"));
    media.audio_song_pausePlay();
    EXPECT_TRUE(view->isHidden());
    media.audio_song_resumePlay();
    EXPECT_FALSE(view->isHidden());
    media.audio_song_reset();
    EXPECT_EQ(view->superview(), nullptr);
    EXPECT_FALSE(media.lrcView());
    EXPECT_FALSE(media.audio_song_url());
}

} // namespace
