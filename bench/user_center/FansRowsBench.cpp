// The rows of a fans list of 5,000 users rebuilt from the local user store,
// as the fans screen does after every details reply and unfollow (one user
// per id, a stand-in for an id the store lacks). The reference beside it, in
// the same run and on the same file, is sqlite3 itself answering the same
// 5,000 ids in one query.
#include "model/VMUserItem.h"
#include "model/XXUserCacheManager.h"
#include "model/XXUserDBManager.h"
#include "platform/AppHome.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kFans = 5000;

// An app home of its own holding a store with the 5,000 fans, all but every
// tenth of them stored (those come back as stand-ins).
struct FansHome {
    FansHome()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-bench-fans-XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
        platform::AppHome::setHome(folder);
        std::vector<std::shared_ptr<VMUserItem>> users;
        for (int i = 0; i < kFans; ++i) {
            ids.push_back(700001 + i);
            if (i % 10 == 9)
                continue;
            auto user = std::make_shared<VMUserItem>();
            user->ID = ids.back();
            user->setName("听众" + std::to_string(i));
            user->setPhoneNum(1 + i % 40);
            user->sexType = i % 2;
            users.push_back(user);
        }
        XXUserCacheManager::instance().updateInfoWithUserArray(users);
    }
    ~FansHome() { std::filesystem::remove_all(folder); }
    std::filesystem::path storeFile() const { return XXUserDBManager::instance()->path(); }

    std::filesystem::path folder;
    std::vector<int64_t> ids;
};

FansHome& fans()
{
    static FansHome home;
    return home;
}

void BM_Rebuild5000FansRows(benchmark::State& state)
{
    auto& home = fans();
    for (auto _ : state)
        benchmark::DoNotOptimize(XXUserCacheManager::instance().getUsersList(home.ids));
    state.SetItemsProcessed(state.iterations() * kFans);
}
BENCHMARK(BM_Rebuild5000FansRows)->Unit(benchmark::kMillisecond);

void BM_ReferenceSqlite3OneQuery(benchmark::State& state)
{
    auto& home = fans();
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(home.storeFile().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        state.SkipWithError("sqlite3 could not open the store");
        return;
    }
    std::string sql = "SELECT id, name, phoneNum, sexType FROM user WHERE id IN (";
    for (size_t i = 0; i < home.ids.size(); ++i)
        sql += (i ? "," : "") + std::to_string(home.ids[i]);
    sql += ")";
    for (auto _ : state) {
        sqlite3_stmt* query = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &query, nullptr);
        std::vector<std::shared_ptr<VMUserItem>> rows;
        while (sqlite3_step(query) == SQLITE_ROW) {
            auto user = std::make_shared<VMUserItem>();
            user->ID = sqlite3_column_int64(query, 0);
            user->setName(reinterpret_cast<const char*>(sqlite3_column_text(query, 1)));
            user->setPhoneNum(sqlite3_column_int(query, 2));
            user->sexType = sqlite3_column_int(query, 3);
            rows.push_back(std::move(user));
        }
        sqlite3_finalize(query);
        benchmark::DoNotOptimize(rows);
    }
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * kFans);
}
BENCHMARK(BM_ReferenceSqlite3OneQuery)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
