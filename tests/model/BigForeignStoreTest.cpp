// A big store of another schema (a user table of other columns beside a
// million songs, 400 MB) goes aside once, whole, and the fresh store answers
// at once: what is copied out of it is bounded, so the first ask does not
// wait for the whole file to be read and written again.
#include "ModelTestSupport.h"

#include "foundation/SQLiteDatabase.h"
#include "model/XXMusicObj.h"
#include "model/XXUserDBManager.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "support/CostBounds.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

namespace {

// 1,000,000 songs of 400 bytes: a 400 MB file made by SQLite in one
// statement (about 3 s).
constexpr int kForeignSongs = 1000000;
constexpr uintmax_t kForeignStoreBytes = 400ull * 1000 * 1000;

bool makeStoreOfAnotherSchema(const std::filesystem::path& file)
{
    auto db = SQLiteDatabase::open(file);
    return db && db->executeUpdate("PRAGMA journal_mode=OFF") && db->executeUpdate("PRAGMA synchronous=OFF") &&
           db->executeUpdate("CREATE TABLE user(uid INTEGER PRIMARY KEY, nick TEXT)") &&
           db->executeUpdate("INSERT INTO user VALUES(1, 'nick')") &&
           db->executeUpdate("CREATE TABLE songs(id Integer PRIMARY KEY, name VARCHAR(20), artist VARCHAR(20), "
                             "songurl text, musicurl text, dat text)") &&
           db->executeUpdate("INSERT INTO songs WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n "
                             "WHERE i<1000000) SELECT i, 'song', 'artist', printf('%.380c', 'x'), NULL, NULL FROM n");
}

size_t setAsideFiles(const std::filesystem::path& folder)
{
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        n += entry.path().filename().string().starts_with("user.db.corrupt") ? 1 : 0;
    return n;
}

TEST(BigForeignStoreTest, TheFirstAskDoesNotWaitForTheWholeStoreToBeCopied)
{
    const auto folder = model_test::home() / "stores" / "big-foreign-store";
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(platform::files::createDirectory(folder));
    const auto file = folder / "user.db";
    ASSERT_TRUE(makeStoreOfAnotherSchema(file));
    const uintmax_t size = std::filesystem::file_size(file);
    ASSERT_GE(size, kForeignStoreBytes);

    std::mutex logLock;
    std::string log;
    platform::Log::setSink([&](platform::LogLevel, const std::string& line) {
        std::lock_guard lock(logLock);
        log += line + "\n";
    });

    // What any store of this size costs to open, whatever its tables: its
    // check reads every page (a store of the right shape answered 200 asks
    // in 1.2 s for it).
    const double opening = test_support::threadCpuSeconds();
    ASSERT_TRUE(SQLiteDatabase::open(file));
    const double open = test_support::threadCpuSeconds() - opening;

    // The store opened as the first ask opens it, then 200 asks: each on
    // this thread, so its CPU time is what the asks cost. Copying every
    // row took 17.5 s of it before the first answer.
    const double before = test_support::threadCpuSeconds();
    auto store = XXUserDBManager::init(file);
    ASSERT_TRUE(store);
    for (int ask = 0; ask < 200; ++ask) {
        VMUserItem user;
        user.ID = 1000 + ask;
        user.setName("asked");
        ASSERT_TRUE(store->updateUser(user));
        ASSERT_TRUE(store->findUserById(user.ID));
        (void)store->findSongById(ask + 1);
    }
    const double cpu = test_support::threadCpuSeconds() - before;
    platform::Log::setSink(nullptr);
    ::testing::Test::RecordProperty("openCpuMs", int(open * 1000));
    ::testing::Test::RecordProperty("askCpuMs", int(cpu * 1000));
    if (kCostBoundsMeasured) {
        EXPECT_LT(cpu - open, 1.0) << "CPU seconds of the first ask and 199 more, past opening a store of this size";
    }

    // Set aside once and whole; the fresh store holds no more than the
    // bounded salvage wrote.
    EXPECT_EQ(setAsideFiles(folder), 1u);
    EXPECT_EQ(std::filesystem::file_size(folder / "user.db.corrupt"), size) << "set aside as it was";
    EXPECT_FALSE(std::filesystem::exists(folder / "user.db.salvaged"));
    EXPECT_LT(std::filesystem::file_size(file), size / 8);
    const auto songs = store->allSongs();
    ASSERT_TRUE(songs);
    EXPECT_LT(songs->size(), size_t(kForeignSongs));
    ASSERT_FALSE(songs->empty()) << "what fits the bound is kept";
    EXPECT_EQ(songs->front()->songid, 1);
    EXPECT_EQ(songs->back()->songid, int64_t(songs->size())) << "the first songs, none skipped";

    // Opened again, the fresh store is as it is: nothing more set aside.
    store.reset();
    store = XXUserDBManager::init(file);
    ASSERT_TRUE(store);
    EXPECT_EQ(setAsideFiles(folder), 1u);
    EXPECT_TRUE(store->findUserById(1000));
    std::filesystem::remove_all(folder);
}

} // namespace
