// Hours of a busy room in a few minutes: the logged-in client in a loopback
// room takes 200,000 chat lines, 50,000 gifts and 20,000 users entering and
// leaving, in 20 rounds. Prints the resident memory after entering, the
// growth after each round of 12,500 lines, and the end beside the goal of
// 16 MB (the floor is no growth at all).
// Usage: bench_room_service_memory [rounds]
#include "perf_guard/LoopbackRoom.h"
#include "platform/Log.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
    platform::Log::setMinLevel(platform::LogLevel::Warning);
    perf::LoopbackRoom room;
    if (!room.enter()) {
        std::fprintf(stderr, "could not enter the loopback room\n");
        return 1;
    }
    const int64_t entered = perf::residentBytes();
    std::printf("resident after entering %8.1f MB\n", double(entered) / 1048576.0);
    const perf::Traffic traffic{.rounds = rounds, .chats = 10000, .gifts = 2500, .users = 1000};
    int64_t last = entered;
    const bool ok = perf::sendTraffic(room, traffic, [&](int round) {
        const int64_t now = perf::residentBytes();
        std::printf("round %2d: %7d lines  resident %8.1f MB  growth this round %+7.2f MB  since entering %+7.2f MB\n",
            round + 1, (round + 1) * (traffic.chats + traffic.gifts), double(now) / 1048576.0,
            double(now - last) / 1048576.0, double(now - entered) / 1048576.0);
        std::fflush(stdout);
        last = now;
    });
    if (!ok)
        return 1;
    const int64_t end = perf::residentBytes();
    const double lines = double(rounds) * (traffic.chats + traffic.gifts);
    auto current = room.user->currentRoomItem();
    size_t publicLines = 0;
    if (current) {
        std::lock_guard lock(current->publicMessageListLock);
        publicLines = current->publicMessageList.size();
    }
    std::printf("%d chat lines, %d gifts, %d users in and out: growth %+.2f MB (%+.1f KB per 10,000 lines)   "
                "goal within 16 MB   public list %zu (cap 30)\n",
        rounds * traffic.chats, rounds * traffic.gifts, rounds * traffic.users, double(end - entered) / 1048576.0,
        double(end - entered) / 1024.0 / (lines / 10000.0), publicLines);
    return 0;
}
