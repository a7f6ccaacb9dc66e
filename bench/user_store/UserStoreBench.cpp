// Storing 1,000 user profiles in the local store, as a list reply does: first
// as new rows, then again as updates of the stored rows; and reading 1,000
// users back by an id list. Each write is its own transaction on disk.
#include "model/VMUserItem.h"
#include "model/XXUserDBManager.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kProfiles = 1000;

std::filesystem::path freshFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora-bench-store-XXXXXX").string();
    return ::mkdtemp(pattern.data());
}

std::vector<std::shared_ptr<VMUserItem>> profiles(const std::string& prefix)
{
    std::vector<std::shared_ptr<VMUserItem>> users;
    for (int i = 0; i < kProfiles; ++i) {
        auto user = std::make_shared<VMUserItem>();
        user->ID = 100000 + i;
        user->setName(prefix + std::to_string(i));
        user->setPhoneNum(1 + i % 40);
        user->sexType = i % 2;
        users.push_back(user);
    }
    return users;
}

void BM_Store1000NewProfiles(benchmark::State& state)
{
    auto users = profiles("new'");
    for (auto _ : state) {
        state.PauseTiming();
        auto folder = freshFolder();
        auto store = XXUserDBManager::init(folder / "user.db");
        state.ResumeTiming();
        for (auto& user : users)
            benchmark::DoNotOptimize(store->updateUser(user));
        state.PauseTiming();
        store.reset();
        std::filesystem::remove_all(folder);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kProfiles);
}
BENCHMARK(BM_Store1000NewProfiles)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Update1000StoredProfiles(benchmark::State& state)
{
    auto folder = freshFolder();
    auto store = XXUserDBManager::init(folder / "user.db");
    for (auto& user : profiles("old"))
        store->updateUser(user);
    auto users = profiles("renamed");
    for (auto _ : state) {
        for (auto& user : users)
            benchmark::DoNotOptimize(store->updateUser(user));
    }
    state.SetItemsProcessed(state.iterations() * kProfiles);
    store.reset();
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_Update1000StoredProfiles)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Find1000UsersByIdList(benchmark::State& state)
{
    auto folder = freshFolder();
    auto store = XXUserDBManager::init(folder / "user.db");
    std::vector<int64_t> ids;
    for (auto& user : profiles("u")) {
        store->updateUser(user);
        ids.push_back(user->ID);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(store->findUsersByIDArray(ids));
    state.SetItemsProcessed(state.iterations() * kProfiles);
    store.reset();
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_Find1000UsersByIdList)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
