// The SQLite wrapper: values travel as parameters and come back byte for byte,
// NULL and the empty text stay apart, every failure is reported and logged
// without the values, and a finished query lets other connections write.
#include "TestHome.h"

#include "foundation/SQLiteDatabase.h"
#include "platform/Files.h"
#include "platform/Log.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

// Statement text cannot be assembled at run time.
static_assert(!std::is_constructible_v<SQLiteSQL, std::string>);
static_assert(!std::is_constructible_v<SQLiteSQL, const char*>);
static_assert(!std::is_constructible_v<SQLiteSQL, std::string_view>);

namespace {

// Gives each test its own database file and collects the log lines written while it runs.
class SQLiteDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The sink holds a pointer to this fixture, so it has to be taken out again before the
        // fixture is destroyed. The lock allows for lines logged from another thread.
        platform::Log::setSink([this](platform::LogLevel, const std::string& line) {
            std::lock_guard lock(m_logLock);
            m_log.push_back(line);
        });
        // The file is named after the running test, so no two tests of this fixture share a
        // database.
        m_file = foundation_test::home() / "sqlite"
            / (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".db");
        // SQLite creates a missing file but not a missing folder.
        platform::files::createDirectory(m_file.parent_path());
        // A file left by an earlier run would already hold table t, and creating it again would
        // fail.
        platform::files::remove(m_file);
    }
    void TearDown() override { platform::Log::setSink(nullptr); }

    // Joins the lines under the lock and returns a copy, so the caller can search it while more
    // lines arrive.
    std::string log()
    {
        std::lock_guard lock(m_logLock);
        std::string all;
        for (const auto& line : m_log)
            all += line + "\n";
        return all;
    }

    // Opens the test's file and creates table t. It uses EXPECT because ASSERT can only return
    // from a function without a result. The pointer may therefore be null, and callers must test
    // it before use.
    std::unique_ptr<SQLiteDatabase> openWithTable()
    {
        auto db = SQLiteDatabase::open(m_file);
        EXPECT_TRUE(db);
        if (db) {
            // An integer primary key is SQLite's own row id: it holds all 64 bits and refuses
            // duplicates, and later tests rely on both.
            EXPECT_TRUE(db->executeUpdate("CREATE TABLE t(id Integer PRIMARY KEY, v text)"));
        }
        return db;
    }

    std::filesystem::path m_file;

private:
    std::mutex m_logLock;
    std::vector<std::string> m_log;
};

TEST_F(SQLiteDatabaseTest, TextsComeBackByteForByte)
{
    auto db = openWithTable();
    ASSERT_TRUE(db);
    // Quotes, statement fragments and parameter marks would change the statement if they were
    // pasted into it. The text with a zero byte needs its length of 9 given, or the string would
    // end after "zero".
    const std::vector<std::string> texts = {
        "O'Brien",
        "'); DROP TABLE t; --",
        "x' OR '1'='1",
        "?1 :v @v $v",
        std::string("zero\0byte", 9),
        "\xE5\x90\x8D\xE5\xAD\x97 \xF0\x9F\x8E\xA4",
        "",
    };
    auto insert = db->prepare("INSERT INTO t (id, v) VALUES (?1, ?2)");
    ASSERT_TRUE(insert);
    for (size_t i = 0; i < texts.size(); ++i) {
        // Parameters count from 1 while result columns count from 0. The row id is i + 1, so the
        // query below finds each text by its position.
        ASSERT_TRUE(insert->bindInt64(1, int64_t(i) + 1));
        ASSERT_TRUE(insert->bindText(2, texts[i]));
        EXPECT_EQ(insert->step(), SQLiteStatement::Result::Done);
        // SQLite refuses new values on a statement that has been stepped until it is reset.
        insert->reset();
    }
    auto select = db->prepare("SELECT v FROM t WHERE id = ?1");
    ASSERT_TRUE(select);
    for (size_t i = 0; i < texts.size(); ++i) {
        select->bindInt64(1, int64_t(i) + 1);
        ASSERT_EQ(select->step(), SQLiteStatement::Result::Row) << i;
        EXPECT_EQ(select->stringForColumn(0), std::optional<std::string>(texts[i])) << i;
        // The second step must find nothing more, which shows that the id matched a single row.
        EXPECT_EQ(select->step(), SQLiteStatement::Result::Done);
        select->reset();
    }
    // The table is still there, and holds only what was inserted.
    auto count = db->prepare("SELECT count(*) FROM t");
    ASSERT_EQ(count->step(), SQLiteStatement::Result::Row);
    EXPECT_EQ(count->longLongIntForColumn(0), int64_t(texts.size()));
}

TEST_F(SQLiteDatabaseTest, NullAndEmptyTextStayApart)
{
    auto db = openWithTable();
    ASSERT_TRUE(db);
    auto insert = db->prepare("INSERT INTO t (id, v) VALUES (?1, ?2)");
    insert->bindInt64(1, 1);
    insert->bindTextOrNull(2, std::nullopt);
    ASSERT_EQ(insert->step(), SQLiteStatement::Result::Done);
    insert->reset();
    insert->bindInt64(1, 2);
    insert->bindTextOrNull(2, std::string());
    ASSERT_EQ(insert->step(), SQLiteStatement::Result::Done);

    // typeof and IS NULL ask SQLite what it stored, so the difference is checked in the file and
    // not only in what the wrapper returns.
    auto select = db->prepare("SELECT v, typeof(v), v IS NULL FROM t ORDER BY id");
    ASSERT_EQ(select->step(), SQLiteStatement::Result::Row);
    EXPECT_TRUE(select->isNullColumn(0));
    EXPECT_EQ(select->stringForColumn(0), std::nullopt);
    EXPECT_EQ(select->intForColumn(2), 1);
    ASSERT_EQ(select->step(), SQLiteStatement::Result::Row);
    EXPECT_EQ(select->stringForColumn(0), std::optional<std::string>(""));
    EXPECT_EQ(select->stringForColumn(1), std::optional<std::string>("text"));
    EXPECT_EQ(select->intForColumn(2), 0);
}

TEST_F(SQLiteDatabaseTest, SixtyFourBitValuesKeepEveryBit)
{
    auto db = openWithTable();
    ASSERT_TRUE(db);
    // The values are listed in ascending order because the query returns them sorted. Cut to 32
    // bits, 2^32 + 5 would come back as 5.
    const int64_t values[] = {INT64_MIN, -1, 0, (int64_t(1) << 32) + 5, INT64_MAX};
    auto insert = db->prepare("INSERT INTO t (id) VALUES (?1)");
    for (int64_t value : values) {
        insert->bindInt64(1, value);
        ASSERT_EQ(insert->step(), SQLiteStatement::Result::Done);
        insert->reset();
    }
    auto select = db->prepare("SELECT id FROM t ORDER BY id");
    for (int64_t value : values) {
        ASSERT_EQ(select->step(), SQLiteStatement::Result::Row);
        EXPECT_EQ(select->longLongIntForColumn(0), value);
    }
}

TEST_F(SQLiteDatabaseTest, FailuresAreReportedAndLoggedWithoutValues)
{
    auto db = openWithTable();
    ASSERT_TRUE(db);

    // A statement that does not compile.
    EXPECT_FALSE(db->prepare("SELECT v FROM nowhere"));
    EXPECT_NE(log().find("SELECT v FROM nowhere"), std::string::npos);
    EXPECT_NE(log().find("no such table"), std::string::npos) << log();
    // Table t exists already, so creating it again must be reported as a failure.
    EXPECT_FALSE(db->executeUpdate("CREATE TABLE t(id Integer)"));

    // A statement that fails when it runs: the second row with the same key.
    auto insert = db->prepare("INSERT INTO t (id, v) VALUES (?1, ?2)");
    insert->bindInt64(1, 7);
    insert->bindText(2, "first");
    ASSERT_EQ(insert->step(), SQLiteStatement::Result::Done);
    insert->reset();
    insert->bindInt64(1, 7);
    // The value is a text that occurs nowhere else, so finding it in the log could only mean that
    // a bound value was written there.
    insert->bindText(2, "secret-value-42");
    EXPECT_EQ(insert->step(), SQLiteStatement::Result::Error);
    // A reset is needed after an error too, before the statement takes values again.
    insert->reset();
    std::string all = log();
    EXPECT_NE(all.find("UNIQUE constraint failed"), std::string::npos) << all;
    EXPECT_NE(all.find("INSERT INTO t (id, v) VALUES (?1, ?2)"), std::string::npos);
    EXPECT_EQ(all.find("secret-value-42"), std::string::npos);

    // A parameter the statement does not have.
    EXPECT_FALSE(insert->bindText(3, "x"));
    EXPECT_NE(log().find("parameter 3"), std::string::npos);

    // The failed row changed nothing and the statement can run again.
    insert->bindInt64(1, 8);
    insert->bindText(2, "second");
    EXPECT_EQ(insert->step(), SQLiteStatement::Result::Done);
    auto select = db->prepare("SELECT v FROM t WHERE id = 7");
    ASSERT_EQ(select->step(), SQLiteStatement::Result::Row);
    EXPECT_EQ(select->stringForColumn(0), std::optional<std::string>("first"));
}

TEST_F(SQLiteDatabaseTest, FilesThatAreNoDatabaseAreRefused)
{
    // SQLite does not look into a file when it merely opens it, so the refusal depends on the file
    // being read before open reports success.
    ASSERT_TRUE(platform::files::writeAtomic(m_file, std::string_view("this is a text file, not a database\n")));
    EXPECT_FALSE(SQLiteDatabase::open(m_file));
    EXPECT_NE(log().find("file is not a database"), std::string::npos) << log();
    // The file is left as it was.
    EXPECT_EQ(platform::files::readText(m_file), std::optional<std::string>("this is a text file, not a database\n"));

    // A folder in place of the file.
    auto folder = m_file.parent_path() / "folder.db";
    platform::files::createDirectory(folder);
    EXPECT_FALSE(SQLiteDatabase::open(folder));
}

TEST_F(SQLiteDatabaseTest, AResetQueryLetsAnotherConnectionWrite)
{
    auto db = openWithTable();
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->executeUpdate("INSERT INTO t (id, v) VALUES (1, 'a'), (2, 'b')"));
    // A second connection to the same file, since SQLite's file locks work between connections and
    // not within one.
    auto other = SQLiteDatabase::open(m_file);
    ASSERT_TRUE(other);

    auto select = db->prepare("SELECT v FROM t");
    // The table has two rows and one step reads only the first, so the query stays unfinished.
    ASSERT_EQ(select->step(), SQLiteStatement::Result::Row);
    // While the query is half-read it holds the file's read lock.
    EXPECT_FALSE(other->executeUpdate("INSERT INTO t (id, v) VALUES (3, 'c')"));
    // The reset ends the read and releases its lock, although the second row was never fetched.
    select->reset();
    // Inserting id 3 again succeeds only because the refused attempt left no row with that key.
    EXPECT_TRUE(other->executeUpdate("INSERT INTO t (id, v) VALUES (3, 'c')"));
    EXPECT_EQ(other->changes(), 1);
}

} // namespace
