// A busy room's traffic must not grow the client's memory: the logged-in
// client in a loopback room takes 20,000 chat lines, 5,000 gifts and 2,000
// users entering and leaving (a tenth of the memory benchmark's hours) and
// ends within 4 MB of where it stood after a first round warmed its caches;
// the room's message lists keep their caps. It checks growth, never time.
#include "perf_guard/MemoryUse.h"

#include "platform/Log.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

constexpr int64_t kMaxGrowth = 4 * 1024 * 1024;

TEST(RoomMemoryGuard, ABusyRoomLeavesMemoryFlat)
{
    // Every line logs at debug level; what is measured is the memory.
    platform::Log::setMinLevel(platform::LogLevel::Warning);
    perf::LoopbackRoom room;
    ASSERT_TRUE(room.enter());
    // One round first: pools, queues and the gift catalogue's stand-ins
    // reach their working size before the baseline is read.
    const perf::Traffic warm{.rounds = 1, .chats = 5000, .gifts = 1250, .users = 500};
    ASSERT_TRUE(perf::sendTraffic(room, warm, [](int) {}));
    auto current = room.user->currentRoomItem();
    ASSERT_TRUE(current);
    const size_t usersBefore = current->userListCopy().size();
    const int64_t before = perf::guardedBytes();
    ASSERT_GT(before, 0);

    const perf::Traffic traffic{.rounds = 4, .chats = 5000, .gifts = 1250, .users = 500};
    int64_t peak = before;
    ASSERT_TRUE(perf::sendTraffic(room, traffic, [&](int) { peak = std::max(peak, perf::guardedBytes()); }));
    const int64_t after = perf::guardedBytes();
    RecordProperty("growth_bytes", std::to_string(after - before));
    std::printf("%s after the warm round %.1f MB, after 25,000 lines and 2,000 users %+.2f MB\n", perf::guardedName(),
        double(before) / 1048576.0, double(after - before) / 1048576.0);
    EXPECT_LE(after - before, kMaxGrowth) << perf::guardedName() << " from " << before << " to " << after
                                          << " bytes (peak " << peak << ")";

    {
        std::lock_guard lock(current->publicMessageListLock);
        EXPECT_LE(current->publicMessageList.size(), 30u);
    }
    {
        std::lock_guard lock(current->privatePhoneMessageListSync);
        EXPECT_LE(current->privatePhoneMessageList.size(), 50u);
    }
    // Every guest left again.
    EXPECT_EQ(current->userListCopy().size(), usersBefore);
}

} // namespace
