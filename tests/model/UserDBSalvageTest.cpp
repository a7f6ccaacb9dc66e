// The copy out of a user store set aside, on its own: the file goes aside
// with its journals and never over an earlier copy, every row that reads is
// copied into the fresh store in slices while a row the fresh store holds
// stays, a copy noted before a kill goes on at the next launch, and a note
// whose file is gone is dropped. The files are made and read back by the
// sqlite3 program.
#include "ModelTestSupport.h"

#include "foundation/SQLiteDatabase.h"
#include "model/XXUserDBRows.h"
#include "model/XXUserDBSalvage.h"
#include "platform/Files.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <mutex>

using model_test::sqlite3Program;

namespace {

class UserDBSalvageTest : public ::testing::Test {
protected:
    test_support::LogCapture m_log;

    void SetUp() override
    {
        m_folder = model_test::home() / "salvages" / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(m_folder);
        ASSERT_TRUE(platform::files::createDirectory(m_folder));
        m_store = m_folder / "user.db";
    }

    // A store of `users` users (named "uN") and `songs` songs at the store's
    // place, in the schema the store has always made.
    void storeOf(int users, int songs)
    {
        ASSERT_EQ(sqlite3Program(m_store,
                      std::string(userdb::createUserTable.text()) + ";" + std::string(userdb::createSongsTable.text())
                          + ";WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<"
                          + std::to_string(users) + ") INSERT INTO user(id,name,phoneNum,sexType) SELECT i,'u'||i,i%7,i%2 FROM n;"
                          + "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<"
                          + std::to_string(songs) + ") INSERT INTO songs(id,name,artist) SELECT i,'s'||i,'a' FROM n;"),
            "");
    }
    // The fresh store that takes the place: its tables, and what it holds.
    std::unique_ptr<SQLiteDatabase> fresh(const std::string& rows = "")
    {
        EXPECT_EQ(sqlite3Program(m_store, std::string(userdb::createUserTable.text()) + ";"
                                     + std::string(userdb::createSongsTable.text()) + ";" + rows),
            "");
        return SQLiteDatabase::open(m_store);
    }
    std::filesystem::path marker() const { return m_store.string() + ".salvaging"; }
    std::string log() const { return m_log.text(); }

    std::filesystem::path m_folder;
    std::filesystem::path m_store;
    std::mutex m_writeLock;
};

TEST_F(UserDBSalvageTest, TheFileGoesAsideWithItsJournalsNeverOverAnEarlierCopy)
{
    storeOf(3, 1);
    platform::files::writeAtomic(m_store.string() + "-wal", std::string_view("stale log"));
    platform::files::writeAtomic(m_store.string() + "-journal", std::string_view("stale journal"));
    platform::files::writeAtomic(m_store.string() + "-shm", std::string_view("index"));
    XXUserDBSalvage salvage(m_store);
    ASSERT_TRUE(salvage.setAside("damaged"));
    const auto first = m_folder / "user.db.corrupt";
    EXPECT_FALSE(platform::files::exists(m_store));
    EXPECT_EQ(sqlite3Program(first, "SELECT count(*) FROM user;"), "3\n") << "set aside as it was";
    for (const char* companion : {"-wal", "-journal", "-shm"})
        EXPECT_FALSE(platform::files::exists(m_store.string() + companion))
            << companion << " would be replayed into the fresh store";
    EXPECT_NE(platform::files::readText(marker()).value_or("").find("user.db.corrupt\n"), std::string::npos);
    EXPECT_NE(log().find("is damaged; kept aside as"), std::string::npos) << log();

    storeOf(1, 0);
    ASSERT_TRUE(salvage.setAside("damaged again"));
    EXPECT_EQ(sqlite3Program(first, "SELECT count(*) FROM user;"), "3\n") << "the earlier copy was overwritten";
    const std::string noted = platform::files::readText(marker()).value_or("");
    EXPECT_EQ(noted.rfind("user.db.corrupt.2\n", 0), 0u) << "the newest first:\n" << noted;
    EXPECT_NE(noted.find("\nuser.db.corrupt\n"), std::string::npos) << noted;
    EXPECT_EQ(sqlite3Program(m_folder / "user.db.corrupt.2", "SELECT count(*) FROM user;"), "1\n");
    size_t lines = 0;
    for (char c : noted)
        lines += c == '\n';
    EXPECT_EQ(lines, 4u) << "two copies noted:\n" << noted;
}

// More rows than one slice of each table; a user the fresh store already
// holds is newer than the one set aside and stays.
TEST_F(UserDBSalvageTest, EveryRowThatReadsIsCopiedAndANewerRowStays)
{
    storeOf(600, 300);
    XXUserDBSalvage salvage(m_store);
    ASSERT_TRUE(salvage.setAside("damaged"));
    auto db = fresh("INSERT INTO user(id,name) VALUES(5,'newer');");
    ASSERT_TRUE(db);
    salvage.start(*db, m_writeLock);
    ASSERT_TRUE(salvage.wait(std::chrono::seconds(60)));
    EXPECT_EQ(sqlite3Program(m_store, "SELECT count(*), sum(name = 'u'||id), max(id) FROM user; "
                                      "SELECT name FROM user WHERE id = 5; SELECT count(*), max(id) FROM songs;"),
        "600|599|600\nnewer\n300|300\n");
    EXPECT_FALSE(platform::files::exists(marker())) << "the copy is over";
    EXPECT_NE(log().find("600 users and 300 songs read"), std::string::npos) << log();
}

TEST_F(UserDBSalvageTest, ACopyNotedBeforeAKillGoesOnAtTheNextLaunch)
{
    storeOf(10, 2);
    {
        XXUserDBSalvage killed(m_store);
        ASSERT_TRUE(killed.setAside("damaged"));
    }
    ASSERT_TRUE(platform::files::exists(marker()));
    XXUserDBSalvage next(m_store);
    auto db = fresh();
    ASSERT_TRUE(db);
    next.start(*db, m_writeLock);
    ASSERT_TRUE(next.wait(std::chrono::seconds(60)));
    EXPECT_EQ(sqlite3Program(m_store, "SELECT count(*) FROM user; SELECT count(*) FROM songs;"), "10\n2\n");
    EXPECT_FALSE(platform::files::exists(marker()));
}

TEST_F(UserDBSalvageTest, ANoteWhoseFileIsGoneIsDropped)
{
    storeOf(10, 2);
    {
        XXUserDBSalvage killed(m_store);
        ASSERT_TRUE(killed.setAside("damaged"));
    }
    ASSERT_TRUE(platform::files::remove(m_folder / "user.db.corrupt"));
    XXUserDBSalvage next(m_store);
    EXPECT_FALSE(platform::files::exists(marker())) << "a note of nothing left to read stays";
    auto db = fresh();
    ASSERT_TRUE(db);
    next.start(*db, m_writeLock);
    EXPECT_TRUE(next.wait(std::chrono::seconds(0))) << "a copy of nothing runs";
    EXPECT_EQ(sqlite3Program(m_store, "SELECT count(*) FROM user;"), "0\n");
}

} // namespace
