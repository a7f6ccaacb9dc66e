// A paced drain on the virtual clock: it ticks at its interval while the
// buffer holds something and takes no timer while it is empty, and a fill
// that lands while a tick finds the buffer empty is not lost.
#include "platform/MainLoop.h"
#include "platform/PacedDrain.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

class PacedDrainTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::MainLoop::main().bindToCurrentThread();
        platform::MainLoop::main().useVirtualClock(true);
    }
    void TearDown() override { platform::MainLoop::main().useVirtualClock(false); }
    static void advance(int ms) { platform::MainLoop::main().advance(std::chrono::milliseconds(ms)); }
};

} // namespace

TEST_F(PacedDrainTest, TicksWhileItemsWaitAndSleepsOnceEmpty)
{
    std::deque<int> buffer;
    std::vector<int> taken;
    int ticks = 0;
    platform::PacedDrain drain(60ms, [&] {
        ++ticks;
        if (buffer.empty())
            return false;
        taken.push_back(buffer.front());
        buffer.pop_front();
        return true;
    });
    advance(1000);
    EXPECT_EQ(ticks, 0);
    EXPECT_FALSE(drain.isRunning());
    for (int i = 0; i < 3; ++i) {
        buffer.push_back(i);
        drain.filled();
    }
    advance(59);
    EXPECT_TRUE(taken.empty());
    advance(1);
    EXPECT_EQ(taken, (std::vector<int>{0}));
    advance(120);
    EXPECT_EQ(taken, (std::vector<int>{0, 1, 2}));
    // One tick more finds nothing and stops it.
    advance(60);
    EXPECT_FALSE(drain.isRunning());
    advance(1000);
    EXPECT_EQ(ticks, 4);
}

TEST_F(PacedDrainTest, AFillDuringATickThatFoundNothingKeepsItRunning)
{
    std::deque<int> buffer{1};
    int ticks = 0;
    platform::PacedDrain* self = nullptr;
    platform::PacedDrain drain(60ms, [&] {
        ++ticks;
        if (!buffer.empty()) {
            buffer.pop_front();
            return true;
        }
        // Another thread's item goes in just after the drain looked.
        if (ticks == 2) {
            buffer.push_back(2);
            self->filled();
        }
        return false;
    });
    self = &drain;
    drain.filled();
    advance(120);
    EXPECT_TRUE(drain.isRunning());
    advance(60);
    EXPECT_TRUE(buffer.empty()) << "the item filled during the empty tick was left behind";
}

TEST_F(PacedDrainTest, NothingRunsAfterStopAndFillsFromOtherThreadsAreTaken)
{
    std::atomic<int> filledBy{0};
    int ticks = 0;
    platform::PacedDrain drain(10ms, [&] {
        ++ticks;
        return false;
    });
    std::thread other([&] {
        drain.filled();
        filledBy = 1;
    });
    other.join();
    ASSERT_EQ(filledBy, 1);
    advance(10);
    EXPECT_EQ(ticks, 1);
    drain.stop();
    drain.filled();
    advance(1000);
    EXPECT_EQ(ticks, 1);
    EXPECT_FALSE(drain.isRunning());
}
