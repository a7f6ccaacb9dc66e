// Storing 1,000 user profiles in the local store, one by one and as one list
// reply's batch: first as new rows, then again as updates of the stored rows;
// and reading 1,000 users back by an id list. The reference beside them is
// the sqlite3 C API writing the same 1,000 rows into a fresh file of the same
// schema with the store's pragmas and upsert, in one transaction.
#include "model/VMUserItem.h"
#include "model/XXUserDBManager.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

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

// A store in a folder of its own, removed with it.
struct ScratchStore {
    std::filesystem::path folder = freshFolder();
    std::unique_ptr<XXUserDBManager> store = XXUserDBManager::init(folder / "user.db");
    ~ScratchStore()
    {
        store.reset();
        std::filesystem::remove_all(folder);
    }
};

// Each iteration writes the profiles into a new, empty store; only the writing is timed.
template <class Write> void writeIntoNewStores(benchmark::State& state, const std::string& prefix, Write write)
{
    auto users = profiles(prefix);
    for (auto _ : state) {
        state.PauseTiming();
        auto scratch = std::make_unique<ScratchStore>();
        state.ResumeTiming();
        write(*scratch->store, users);
        state.PauseTiming();
        scratch.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kProfiles);
}

void oneByOne(XXUserDBManager& store, const std::vector<std::shared_ptr<VMUserItem>>& users)
{
    for (auto& user : users)
        benchmark::DoNotOptimize(store.updateUser(user));
}

void asOneList(XXUserDBManager& store, const std::vector<std::shared_ptr<VMUserItem>>& users)
{
    benchmark::DoNotOptimize(store.updateUsers(users));
}

void BM_Store1000NewProfiles(benchmark::State& state) { writeIntoNewStores(state, "new'", oneByOne); }
BENCHMARK(BM_Store1000NewProfiles)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Store1000NewProfilesAsOneList(benchmark::State& state) { writeIntoNewStores(state, "new'", asOneList); }
BENCHMARK(BM_Store1000NewProfilesAsOneList)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each iteration stores the profiles as "old'" in a new store, untimed, then
// times their update to "new'": the reference's rows in the reference's state.
// Writing the same values over one long-lived store again would time no
// update at all, as SQLite leaves a row whose bytes do not change unwritten.
template <class Write> void updateStoredProfiles(benchmark::State& state, Write write)
{
    auto stored = profiles("old'");
    auto users = profiles("new'");
    for (auto _ : state) {
        state.PauseTiming();
        auto scratch = std::make_unique<ScratchStore>();
        scratch->store->updateUsers(stored);
        state.ResumeTiming();
        write(*scratch->store, users);
        state.PauseTiming();
        scratch.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kProfiles);
}

void BM_Update1000StoredProfilesAsOneList(benchmark::State& state) { updateStoredProfiles(state, asOneList); }
BENCHMARK(BM_Update1000StoredProfilesAsOneList)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Update1000StoredProfiles(benchmark::State& state) { updateStoredProfiles(state, oneByOne); }
BENCHMARK(BM_Update1000StoredProfiles)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Find1000UsersByIdList(benchmark::State& state)
{
    ScratchStore scratch;
    std::vector<int64_t> ids;
    auto users = profiles("u");
    scratch.store->updateUsers(users);
    for (auto& user : users)
        ids.push_back(user->ID);
    for (auto _ : state)
        benchmark::DoNotOptimize(scratch.store->findUsersByIDArray(ids));
    state.SetItemsProcessed(state.iterations() * kProfiles);
}
BENCHMARK(BM_Find1000UsersByIdList)->Unit(benchmark::kMillisecond);

// The floor: the sqlite3 C API in this process writing the same rows with
// the store's own upsert, schema and pragmas, one prepared statement in one
// transaction. Argument 0 writes new rows; 1 updates the rows already there.
void BM_ReferenceSqlite3OneTransaction(benchmark::State& state)
{
    const bool updateStored = state.range(0) != 0;
    auto stored = profiles("old'");
    auto users = profiles("new'");
    const auto writeAll = [](sqlite3* db, const std::vector<std::shared_ptr<VMUserItem>>& rows) {
        sqlite3_stmt* upsert = nullptr;
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(db,
                           "INSERT INTO user (id,name,phoneNum,sexType) VALUES (?1,?2,?3,?4) "
                           "ON CONFLICT(id) DO UPDATE SET name=coalesce(excluded.name,name),"
                           "phoneNum=coalesce(excluded.phoneNum,phoneNum),"
                           "sexType=coalesce(excluded.sexType,sexType) "
                           "WHERE ?2 IS NOT NULL OR ?3 IS NOT NULL OR ?4 IS NOT NULL",
                           -1, &upsert, nullptr);
        for (auto& user : rows) {
            const std::string name = user->name();
            sqlite3_bind_int64(upsert, 1, user->ID);
            sqlite3_bind_text(upsert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(upsert, 3, user->storedPhoneNum());
            sqlite3_bind_int(upsert, 4, user->sexType);
            sqlite3_step(upsert);
            sqlite3_reset(upsert);
        }
        sqlite3_finalize(upsert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    };
    for (auto _ : state) {
        state.PauseTiming();
        auto folder = freshFolder();
        sqlite3* db = nullptr;
        if (sqlite3_open((folder / "user.db").c_str(), &db) != SQLITE_OK) {
            state.SkipWithError("sqlite3 could not open a file");
            return;
        }
        sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "CREATE TABLE IF NOT EXISTS user(id Integer PRIMARY KEY, name VARCHAR(15), phoneNum Integer, "
                         "sexType Integer, other text)", nullptr, nullptr, nullptr);
        if (updateStored)
            writeAll(db, stored);
        state.ResumeTiming();
        writeAll(db, users);
        state.PauseTiming();
        sqlite3_close(db);
        std::filesystem::remove_all(folder);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kProfiles);
}
BENCHMARK(BM_ReferenceSqlite3OneTransaction)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
