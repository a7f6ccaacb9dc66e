// 1,000, 10,000 and 100,000 users entering the current room and leaving it
// again, as the room server's user records drive it: each arrival is checked
// against the user list before it is added, each departure is looked up and
// removed. Ten times the users should cost about ten times the time. The
// reference beside it is the least such a room can cost: the same ids put
// into and taken out of a plain hash set and an ordered list of pointers.
#include "model/VMCurrentRoomItem.h"
#include "model/VMRoomItem.h"
#include "model/VMUserItem.h"
#include "platform/Log.h"

#include <benchmark/benchmark.h>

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

void BM_UsersEnterAndLeave(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const auto users = audience(count);
    for (auto _ : state) {
        VMCurrentRoomItem room{VMRoomItem{}};
        for (const auto& user : users) {
            if (!room.isExistUser(user->ID))
                room.addUserItem(user);
        }
        for (const auto& user : users)
            room.removeUserItem(user);
        benchmark::DoNotOptimize(room.isExistUser(users.front()->ID));
    }
    state.SetItemsProcessed(state.iterations() * count * 2);
}
BENCHMARK(BM_UsersEnterAndLeave)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReferenceHashSetEnterAndLeave(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const auto users = audience(count);
    for (auto _ : state) {
        std::unordered_set<int64_t> ids;
        std::vector<std::shared_ptr<VMUserItem>> ordered;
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
    state.SetItemsProcessed(state.iterations() * count * 2);
}
BENCHMARK(BM_ReferenceHashSetEnterAndLeave)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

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
