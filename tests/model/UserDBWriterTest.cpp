// The store's write-behind on its own, over a real file read back by the
// sqlite3 program: what is handed over is read from the overlay until its pass
// lands, a pass the disk refuses is tried again when its pause ends, a flush
// writes everything handed over before it, and what the disk never takes
// stays pending and is said lost when the writer ends, the file left sound.
#include "ModelTestSupport.h"

#include "foundation/SQLiteDatabase.h"
#include "model/XXUserDBWriter.h"
#include "platform/Files.h"
#include "support/LogCapture.h"
#include "support/Numbered.h"
#include "support/PollFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using model_test::sqlite3Program;
using test_support::numbered;
using userdb::UserRow;

namespace {

UserRow named(std::string name, std::optional<int32_t> phoneNum = std::nullopt)
{
    UserRow row;
    row.name = std::move(name);
    row.phoneNum = phoneNum;
    return row;
}

class UserDBWriterTest : public ::testing::Test {
protected:
    // First, so that it goes last: the writer logs until it ends.
    test_support::LogCapture m_log;

    void SetUp() override
    {
        m_folder = model_test::home() / "writers" / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(m_folder);
        ASSERT_TRUE(platform::files::createDirectory(m_folder));
        m_file = m_folder / "user.db";
    }
    void TearDown() override
    {
        platform::files::setWriteFaultForTesting(platform::files::WriteFault::None);
        m_writer.reset();
    }

    // A writer over a fresh file: its first pass makes the tables and turns
    // the log on, as the store's first launch has it do.
    void make(XXUserDBWriter::Opened opened = {})
    {
        auto db = SQLiteDatabase::open(m_file);
        ASSERT_TRUE(db);
        m_writer = XXUserDBWriter::make(std::move(db), m_readLock, {true, true}, std::move(opened));
        ASSERT_TRUE(m_writer);
    }
    std::string log() const { return m_log.text(); }
    void fullLog() { platform::files::setWriteFaultForTesting(platform::files::WriteFault::Full, "user.db-wal"); }
    void roomAgain() { platform::files::setWriteFaultForTesting(platform::files::WriteFault::None); }

    std::filesystem::path m_folder;
    std::filesystem::path m_file;
    std::mutex m_readLock;
    std::unique_ptr<XXUserDBWriter> m_writer;
};

TEST_F(UserDBWriterTest, WhatIsHandedOverIsReadFromTheOverlayUntilItsPassLands)
{
    make();
    // Not started: nothing can have reached the file.
    m_writer->queueUsers({{7, named("first", 3)}});
    m_writer->queueUsers({{7, named("later")}, {8, named("other")}});
    XXMusicObj song;
    song.songid = 5;
    song.name = "song";
    {
        std::lock_guard lock(m_readLock);
        m_writer->queueSongLocked(song, song);
    }
    auto pending = m_writer->pendingUser(7);
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->name, std::optional<std::string>("later")) << "the later value over the earlier";
    EXPECT_EQ(pending->phoneNum, std::optional<int32_t>(3)) << "what the later one left out stays";
    EXPECT_EQ(m_writer->pendingSongsLocked().count(5), 1u);
    EXPECT_EQ(sqlite3Program(m_file, "SELECT count(*) FROM sqlite_master;"), "0\n") << "the file holds nothing yet";

    m_writer->start();
    EXPECT_TRUE(m_writer->flush());
    EXPECT_FALSE(m_writer->pendingUser(7)) << "taken out once written";
    EXPECT_FALSE(m_writer->pendingUser(8));
    EXPECT_TRUE(m_writer->pendingSongsLocked().empty());
    EXPECT_EQ(sqlite3Program(m_file, "SELECT id, name, phoneNum FROM user ORDER BY id; SELECT id, name FROM songs;"),
        "7|later|3\n8|other|\n5|song\n");
}

TEST_F(UserDBWriterTest, APassTheDiskRefusesIsTriedAgainWhenItsPauseEnds)
{
    make();
    m_writer->start();
    m_writer->queueUsers({{1, named("kept")}});
    ASSERT_TRUE(m_writer->flush());
    fullLog();
    m_writer->queueUsers({{2, named("refused")}});
    const auto refused = m_writer->workForTesting(std::chrono::seconds(30));
    EXPECT_EQ(sqlite3Program(m_file, "SELECT count(*) FROM user;"), "1\n");
    ASSERT_TRUE(m_writer->pendingUser(2)) << "a refused change stays in the overlay";
    roomAgain();
    // No flush: the pause's end alone writes it.
    EXPECT_TRUE(test_support::pollUntil(
        [&] { return sqlite3Program(m_file, "SELECT name FROM user WHERE id = 2;") == "refused\n"; },
        std::chrono::seconds(10), std::chrono::milliseconds(100)))
        << "the writer never tried the refused pass again";
    const auto after = m_writer->workForTesting(std::chrono::seconds(30));
    EXPECT_GE(after.scheduledRetries - refused.scheduledRetries, 1u);
    EXPECT_EQ(after.passes - refused.passes, after.scheduledRetries - refused.scheduledRetries)
        << "every pass after the refusal began at a pause's end";
    EXPECT_FALSE(m_writer->pendingUser(2));
    EXPECT_EQ(m_log.count("could not take"), 1u) << "the refusal is said once:\n" << log();
}

TEST_F(UserDBWriterTest, AFlushWritesEverythingHandedOverBeforeIt)
{
    make();
    m_writer->start();
    constexpr int kThreads = 4;
    constexpr int kEach = 250;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; i += 50) {
                std::vector<std::pair<int64_t, UserRow>> rows;
                for (int j = i; j < i + 50; ++j)
                    rows.emplace_back(1 + t * kEach + j, named(numbered("u", t * kEach + j), j));
                m_writer->queueUsers(std::move(rows));
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_TRUE(m_writer->flush());
    EXPECT_EQ(sqlite3Program(m_file, "SELECT count(*), count(DISTINCT name), min(id), max(id) FROM user;"),
        "1000|1000|1|1000\n");
    for (int64_t id : {1, 500, 1000})
        EXPECT_FALSE(m_writer->pendingUser(id)) << id;
}

TEST_F(UserDBWriterTest, WhatTheDiskNeverTakesStaysPendingAndIsSaidLostAtTheEnd)
{
    make();
    m_writer->start();
    m_writer->queueUsers({{1, named("kept")}});
    ASSERT_TRUE(m_writer->flush());
    fullLog();
    m_writer->queueUsers({{2, named("two")}, {3, named("three")}});
    EXPECT_FALSE(m_writer->flush());
    EXPECT_FALSE(m_writer->flush()) << "tried again at once, still refused";
    ASSERT_TRUE(m_writer->pendingUser(3));
    EXPECT_EQ(m_writer->pendingUser(3)->name, std::optional<std::string>("three"));
    m_writer.reset();
    EXPECT_NE(log().find("2 changes to " + m_file.string() + " are lost"), std::string::npos) << log();
    roomAgain();
    EXPECT_EQ(sqlite3Program(m_file, "PRAGMA integrity_check; SELECT id, name FROM user;"), "ok\n1|kept\n");
}

// The store cannot read the tables yet (its readers' statements fail): the
// open pass is refused and tried again, and no change is written before it
// goes through.
TEST_F(UserDBWriterTest, AnOpenTheStoreCannotReadYetIsTriedAgainBeforeAnyChange)
{
    std::atomic<int> asked{0};
    make([&](SQLiteDatabase&, std::mutex&) -> std::optional<std::string> {
        if (asked.fetch_add(1) == 0)
            return std::string("not yet");
        return std::nullopt;
    });
    m_writer->queueUsers({{1, named("one")}});
    m_writer->start();
    EXPECT_FALSE(m_writer->waitOpened(std::chrono::steady_clock::now()));
    const auto refused = m_writer->workForTesting(std::chrono::seconds(30));
    EXPECT_EQ(refused.rowsTried, 0u) << "a change written before the store could read the file";
    EXPECT_TRUE(m_writer->flush());
    EXPECT_NE(log().find("could not make its tables (not yet)"), std::string::npos) << log();
    EXPECT_EQ(asked.load(), 2);
    EXPECT_EQ(sqlite3Program(m_file, "SELECT id, name FROM user;"), "1|one\n");
}

} // namespace
