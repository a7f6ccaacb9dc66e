// 1,000, 10,000 and 100,000 users entering the current room and leaving it
// again, as the room server's user records drive it: each arrival is checked
// against the user list before it is added, each departure is looked up and
// removed. Ten times the users should cost about ten times the time. The
// reference beside it is the least such a room can cost: the same ids put
// into and taken out of a plain hash set and an ordered list of pointers.
// The pair side by side runs both on the same users in every iteration, so
// that each meets the allocator in the same state (on this kind of machine a
// freshly faulted page costs more than a user's arrival, and which side gets
// them otherwise depends on which benchmark ran first). Beside the wall
// times it prints each side's thread CPU time, which a busy machine's other
// programs do not inflate.
#include "model/VMCurrentRoomItem.h"
#include "model/VMRoomItem.h"
#include "model/VMUserItem.h"
#include "platform/Log.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <unordered_set>
#include <vector>

namespace {

std::vector<std::shared_ptr<VMUserItem>> audience(int count)
{
    std::vector<std::shared_ptr<VMUserItem>> users;
    users.reserve(count);
    for (int i = 0; i < count; ++i) {
        auto user = std::make_shared<VMUserItem>();
        user->ID = 500000 + i;
        user->setName("guest" + std::to_string(i));
        users.push_back(user);
    }
    return users;
}

using Users = std::vector<std::shared_ptr<VMUserItem>>;

void roomEnterAndLeave(const Users& users)
{
    VMCurrentRoomItem room{VMRoomItem{}};
    for (const auto& user : users) {
        if (!room.isExistUser(user->ID))
            room.addUserItem(user);
    }
    for (const auto& user : users)
        room.removeUserItem(user);
    benchmark::DoNotOptimize(room.isExistUser(users.front()->ID));
}

void hashSetEnterAndLeave(const Users& users)
{
    std::unordered_set<int64_t> ids;
    Users ordered;
    ordered.reserve(users.size());
    for (const auto& user : users) {
        if (ids.insert(user->ID).second)
            ordered.push_back(user);
    }
    for (const auto& user : users)
        ids.erase(user->ID);
    ordered.clear();
    benchmark::DoNotOptimize(ids.count(users.front()->ID));
}

// The least any room must touch: each user's id read once as the user
// arrives and once as the user leaves, nothing kept. The users' own objects
// (about a kilobyte each, 100 MB for 100,000) stop fitting in the caches
// between 10,000 and 100,000, and this alone shows what that costs.
void readIdsTwice(const Users& users)
{
    int64_t sum = 0;
    for (const auto& user : users)
        sum += user->ID;
    for (const auto& user : users)
        sum -= user->ID;
    benchmark::DoNotOptimize(sum);
}

void BM_UsersEnterAndLeave(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const auto users = audience(count);
    for (auto _ : state)
        roomEnterAndLeave(users);
    state.SetItemsProcessed(state.iterations() * count * 2);
}
BENCHMARK(BM_UsersEnterAndLeave)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReferenceHashSetEnterAndLeave(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const auto users = audience(count);
    for (auto _ : state)
        hashSetEnterAndLeave(users);
    state.SetItemsProcessed(state.iterations() * count * 2);
}
BENCHMARK(BM_ReferenceHashSetEnterAndLeave)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReferenceReadIdsTwice(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const auto users = audience(count);
    for (auto _ : state)
        readIdsTwice(users);
    state.SetItemsProcessed(state.iterations() * count * 2);
}
BENCHMARK(BM_ReferenceReadIdsTwice)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The room's time is the benchmark's; the hash set's, taken on the same users
// just before in the same iteration, and their ratio are the counters.
void BM_RoomBesideHashSet(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const int count = static_cast<int>(state.range(0));
    const auto users = audience(count);
    double roomSeconds = 0;
    double hashSetSeconds = 0;
    double roomCpu = 0;
    double hashSetCpu = 0;
    for (auto _ : state) {
        const double cpuStart = threadCpuSeconds();
        const auto start = Clock::now();
        hashSetEnterAndLeave(users);
        const double cpuBetween = threadCpuSeconds();
        const auto between = Clock::now();
        roomEnterAndLeave(users);
        const auto end = Clock::now();
        const double cpuEnd = threadCpuSeconds();
        const double room = std::chrono::duration<double>(end - between).count();
        hashSetSeconds += std::chrono::duration<double>(between - start).count();
        roomSeconds += room;
        hashSetCpu += cpuBetween - cpuStart;
        roomCpu += cpuEnd - cpuBetween;
        state.SetIterationTime(room);
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["hash_set_ms"] = hashSetSeconds / iterations * 1e3;
    state.counters["room_ms"] = roomSeconds / iterations * 1e3;
    state.counters["ratio"] = hashSetSeconds > 0 ? roomSeconds / hashSetSeconds : 0;
    state.counters["hash_set_cpu_ms"] = hashSetCpu / iterations * 1e3;
    state.counters["room_cpu_ms"] = roomCpu / iterations * 1e3;
    state.counters["cpu_ratio"] = hashSetCpu > 0 ? roomCpu / hashSetCpu : 0;
}
BENCHMARK(BM_RoomBesideHashSet)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace

int main(int argc, char** argv)
{
    // Each arrival logs a debug line; the figure is about the lists.
    platform::Log::setMinLevel(platform::LogLevel::Warning);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
