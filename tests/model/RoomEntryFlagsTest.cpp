/*
 * Checks two process-wide helpers around entering a room: the single flag holder that threads
 * share, and the release call that ends the pending main-loop work of one target.
 */
#include "model/VMTempData.h"
#include "model/XXForceReleaseObj.h"
#include "platform/MainLoop.h"

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;

namespace {

TEST(VMTempData, OneInstanceWhoseFlagsThreadsShare)
{
    auto& flags = VMTempData::instance();
    EXPECT_EQ(&flags, &VMTempData::instance());
    // The instance outlives this test, so the flag is put back and the song dropped at the end;
    // otherwise later tests would inherit them.
    const bool wasDraw = flags.isDraw;
    // The kernel's thread writes, a frame thread reads: no lock, no race.
    std::thread writer([&] { flags.isDraw = !wasDraw; });
    writer.join();
    EXPECT_EQ(flags.isDraw.load(), !wasDraw);
    flags.isDraw = wasDraw;
    auto song = std::make_shared<XXMusicObj>();
    song->name = "晴天";
    flags.musicObj = song;
    EXPECT_EQ(VMTempData::instance().musicObj->name, "晴天");
    flags.musicObj.reset();
}

TEST(XXForceReleaseObj, DropsOnlyTheObjectsDelayedCallsAndTimers)
{
    auto& main = platform::MainLoop::main();
    main.bindToCurrentThread();
    // Time moves only through advance(), so the delays below need no real waiting.
    main.useVirtualClock(true);
    // Just their addresses matter: they tell the loop whose work is whose.
    int target = 0, other = 0;
    int fired = 0, otherFired = 0;
    main.postDelayed(100ms, platform::sessionFree([&] { ++fired; }), &target, "tick");
    main.addTimer(50ms, platform::sessionFree([&] { ++fired; }), true, &target);
    main.postDelayed(100ms, platform::sessionFree([&] { ++otherFired; }), &other, "tick");
    XXForceReleaseObj::forceRelease(&target);
    XXForceReleaseObj::forceRelease(nullptr); // nothing to end
    // Well past both delays, so any call still pending for the released target would have fired.
    main.advance(500ms);
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(otherFired, 1);
    main.useVirtualClock(false);
}

} // namespace
