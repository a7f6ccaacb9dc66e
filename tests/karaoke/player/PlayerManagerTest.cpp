// The player manager over a module whose answers the test sets: the 0.1 s
// progress, when the lyric view advances, the duration correction, resets and
// the mixer's answer.
#include "FakePlayerModule.h"
#include "PlayerTestSupport.h"

#include "karaoke/HCPlayerManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace player_test;

namespace {

// Keeps every position it is told, so the number of entries is the number of ticks that reached
// the delegate.
struct PositionLog : HCPlayerManagerDelegate {
    std::vector<double> times;
    void OnPlayerCurrentTime(double t) override { times.push_back(t); }
};

// Puts back the delegate it found (the capture front, when another case made it).
struct DelegateScope {
    // The old delegate is read in the initializer, before the body replaces it; the other order
    // would save the new one.
    explicit DelegateScope(HCPlayerManagerDelegate* d) : m_before(HCPlayerManager::defaultManager().delegate())
    {
        HCPlayerManager::defaultManager().setDelegate(d);
    }
    ~DelegateScope() { HCPlayerManager::defaultManager().setDelegate(m_before); }
    // Not owned: the delegates here live on the test's stack.
    HCPlayerManagerDelegate* m_before;
};

TEST(PlayerManager, TellsThePositionEveryTenthOfASecondWhateverTheState)
{
    fake_player::Scope fake;
    PositionLog log;
    // Declared after the log, so it is destroyed first and the manager never keeps a pointer to a
    // dead log.
    DelegateScope scope(&log);
    fake.state->position = 1500;
    // 1000 ms at one tick per 100 ms gives ten entries; the two later half seconds add five each,
    // making twenty.
    advance(1000);
    EXPECT_EQ(log.times.size(), 10u) << "stopped";
    fake.state->playing = true;
    advance(500);
    fake.state->playing = false;
    fake.state->done = true;
    advance(500);
    EXPECT_EQ(log.times.size(), 20u) << "playing, then done";
    EXPECT_EQ(log.times.back(), 1500);
}

// Nothing to tell and nobody to tell it: the timer rests, so an idle program's
// loop sleeps; a delegate that wants every tick gets them again at once.
TEST(PlayerManager, WithNothingToTellTheTimerRestsUntilADelegateWantsTheTicks)
{
    fake_player::Scope fake;
    auto& manager = HCPlayerManager::defaultManager();
    auto& loop = platform::MainLoop::main();
    DelegateScope none(nullptr);
    fake.state->position = 700;
    // The timer gets a few ticks in which to find that nobody listens and nothing is loaded; only
    // then is it expected to be gone.
    advance(300);
    EXPECT_FALSE(loop.hasTimers(&manager)) << "no delegate, nothing loaded";
    PositionLog log;
    // Nested inside the null scope: on leaving, null comes back first and then the delegate from
    // before the test.
    DelegateScope scope(&log);
    // Exactly ten entries means that setting the delegate restarted the timer without anyone else
    // starting it, and that no extra tick was sent at once.
    advance(1000);
    EXPECT_EQ(log.times.size(), 10u);
    EXPECT_EQ(log.times.back(), 700);
    EXPECT_TRUE(loop.hasTimers(&manager));
}

TEST(PlayerManager, TheLyricViewAdvancesOnlyWhilePlayingAndNotDone)
{
    fake_player::Scope fake;
    auto& manager = HCPlayerManager::defaultManager();
    auto view = manager.iniPlayerWithMusicFilePath("/music.mp3", "/music.mdm", nullptr, 5.9, 6.2, {100.7, 40.2});
    ASSERT_TRUE(view);
    // The fractions are cut, not rounded: rounding would turn 5.9 into 6 and 100.7 into 101.
    EXPECT_EQ(view->frame(), ui::Rect(5, 6, 100, 40)) << "whole points";
    EXPECT_EQ(manager.lrcView(), view);
    struct Row {
        bool playing, done;
        double position;
        double viewTime;
        const char* why;
    };
    // The rows share one view and depend on their order: the 1200 expected while paused and when
    // done is what the first row left there.
    const Row rows[] = {
        {true, false, 1200, 1200, "playing: the view follows"},
        {false, false, 2000, 1200, "paused: it stays"},
        {true, true, 3000, 1200, "done: it stays"},
        {true, false, 3100, 3100, "playing again"},
    };
    for (const Row& row : rows) {
        fake.state->playing = row.playing;
        fake.state->done = row.done;
        fake.state->position = row.position;
        // One tick per row, enough for the manager to read the new state once.
        advance(100);
        EXPECT_EQ(view->currentTime(), row.viewTime) << row.why;
    }
}

TEST(PlayerManager, DurationHalvedOnlyWhenFarAboveTheSizeEstimate)
{
    fake_player::Scope fake;
    auto& manager = HCPlayerManager::defaultManager();
    // The process id keeps test programs running at the same time off each other's file.
    const auto path = std::filesystem::temp_directory_path() / ("velmora-size-" + std::to_string(::getpid()) + ".mp3");
    {
        std::ofstream file(path, std::ios::binary);
        // Writing only the last byte sets the size. 1280000 bytes x 8 / 64000 bits per second is
        // 160 s, the 160000 ms expected below.
        file.seekp(1280000 - 1);
        file.put(0);
    }
    EXPECT_EQ(HCPlayerManager::getDurationByFileSize(path.string(), 64000), 160000);
    // A zero bit rate must be answered before the division; a missing path and an unreadable file
    // also give 0.
    EXPECT_EQ(HCPlayerManager::getDurationByFileSize(path.string(), 0), 0);
    EXPECT_EQ(HCPlayerManager::getDurationByFileSize(std::nullopt, 64000), 0);
    EXPECT_EQ(HCPlayerManager::getDurationByFileSize("/nonexistent", 64000), 0);

    struct Row {
        bool pathKept;
        int32_t reported;
        int32_t total;
        const char* why;
    };
    // With an estimate of 160000, halving needs reported - 160000 > reported / 2.1, which begins
    // at about 305455 ms. The first two rows stand on either side of that.
    const Row rows[] = {
        {true, 300000, 300000, "140000 above the estimate, below 300000 / 2.1"},
        {true, 340000, 170000, "180000 above, over 340000 / 2.1: halved"},
        {true, 160001, 160001, "1 above is not far"},
        {true, 0, 0, "nothing reported"},
        {false, 340000, 340000, "after the lyric-view load alone no estimate is made"},
    };
    for (const Row& row : rows) {
        // Drops the path kept by the row before, which would otherwise give the last row an
        // estimate.
        manager.reset();
        if (row.pathKept)
            manager.initPlayerWithMusicFilePath(path.string());
        else
            manager.iniPlayerWithMusicFilePath(path.string(), "", nullptr, 0, 0, {10, 10});
        // The two loaders differ by one letter: initPlayerWithMusicFilePath keeps the path,
        // iniPlayerWithMusicFilePath does not.
        EXPECT_EQ(manager.musicFilePath().has_value(), row.pathKept);
        fake.state->duration = row.reported;
        EXPECT_EQ(manager.getTotalDuration(), row.total) << row.why;
    }
    std::filesystem::remove(path);
}

TEST(PlayerManager, ResetAlwaysLeavesAFreshModule)
{
    fake_player::Scope fake;
    auto& manager = HCPlayerManager::defaultManager();
    auto host = ui::make<ui::UIView>(ui::Rect(0, 0, 320, 480));
    auto view = manager.iniPlayerWithMusicFilePath("/a.mp3", "/a.mdm", host.get(), 0, 0, {100, 40});
    host->addSubview(view);
    // The load with a view keeps no path, so this second load gives the reset one to clear.
    manager.initPlayerWithMusicFilePath("/a.mp3");
    IPlayerModule* before = manager.module();
    // The counts may already be above zero from the setup, so the checks compare against these
    // starting values.
    const int made = fake.state->made;
    const int released = fake.state->released;
    // Forgets the calls made while loading, so the list compared below holds only what reset
    // itself caused.
    fake.state->calls.clear();
    manager.reset();
    EXPECT_NE(manager.module(), nullptr);
    // The counts show the exchange where a pointer could not: the new module may be given the old
    // one's address.
    EXPECT_EQ(fake.state->made, made + 1);
    EXPECT_EQ(fake.state->released, released + 1);
    EXPECT_EQ(fake.state->calls, (std::vector<std::string>{"MixerUninit"})) << "the mixer closes before the release";
    (void)before;
    EXPECT_FALSE(manager.musicFilePath());
    EXPECT_FALSE(manager.lrcView());
    EXPECT_EQ(view->superview(), host.get()) << "removed later, on the main loop";
    // Runs the work that reset queued, the view's removal among it.
    platform::MainLoop::main().drain();
    EXPECT_EQ(view->superview(), nullptr);
}

TEST(PlayerManager, MixerInitAnswersZeroEvenWhenRefused)
{
    fake_player::Scope fake;
    fake.state->mixerAnswer = -1;
    // The manager drops the module's -1, so its 0 does not tell a caller that the mixer opened;
    // the recorded call shows that the request did reach the module.
    EXPECT_EQ(HCPlayerManager::defaultManager().mixerInitWithinSampleRate(44100, 2, 44100, 2), 0);
    EXPECT_EQ(fake.state->calls.back(), "MixerInit");
}

TEST(PlayerManager, RealModuleRefusesTheMixerWithoutAPathButStillAnswersZero)
{
    auto& manager = HCPlayerManager::defaultManager();
    // No fake is in place here, so reset makes a real module, and it also clears any path left by
    // an earlier test.
    manager.reset();
    EXPECT_EQ(manager.mixerInitWithinSampleRate(44100, 2, 44100, 2), 0);
    EXPECT_FALSE(manager.isInitialized());
    EXPECT_EQ(manager.getVocieVolume(), 1.0f);
}

TEST(PlayerManager, HeadphonesByPortName)
{
    auto& manager = HCPlayerManager::defaultManager();
    // Another port is set first, so the later true must come from the headphones name and not from
    // a value left on the shared manager.
    manager.setAudioPortType("Speaker");
    EXPECT_FALSE(manager.isHeadphonesModel());
    manager.setAudioPortType(HCPlayerManager::kHeadphonesPort);
    EXPECT_TRUE(manager.isHeadphonesModel());
}

} // namespace
