// The local store: the schema as the sqlite3 program reads it, users and songs
// whose texts hold quotes and SQL stored and read back unchanged without
// touching other rows, the write rules for partial profiles, id lists in the
// order asked, a reopened file, and failures that are reported.
#include "ModelTestSupport.h"

#include "foundation/SQLiteCountedVfs.h"
#include "model/XXMusicObj.h"
#include "model/XXUserDBManager.h"
#include "platform/AppHome.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "support/ChildCase.h"
#include "support/Numbered.h"
#include "support/PollFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>
#include <utility>

using model_test::LoggedIn;
using model_test::sqlite3Program;
using test_support::numbered;

namespace {

std::shared_ptr<VMUserItem> makeUser(int64_t id, std::string name, int32_t phoneNum, int32_t sexType)
{
    auto user = std::make_shared<VMUserItem>();
    user->ID = id;
    user->setName(std::move(name));
    user->setPhoneNum(phoneNum);
    user->sexType = sexType;
    return user;
}

XXMusicObj makeSong(int64_t id, std::optional<std::string> name, std::optional<std::string> artist,
    std::optional<std::string> songurl, std::optional<std::string> musicurl, std::optional<std::string> dat)
{
    XXMusicObj song;
    song.songid = id;
    song.name = std::move(name);
    song.artist = std::move(artist);
    song.setSongurl(std::move(songurl));
    song.setMusicurl(std::move(musicurl));
    song.setDat(std::move(dat));
    return song;
}

const char* const hostileTexts[] = {
    "O'Brien",
    "Robert'); DROP TABLE user; --",
    "x', phoneNum=999, sexType=1 WHERE id=1; --",
    "a' OR '1'='1",
    "''",
    "%s %d %lld %@",
    "\"quoted\" \\backslash\\",
    "\xE5\x90\x8D\xE5\xAD\x97'\xF0\x9F\x8E\xA4",
};

class UserDBManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::Log::setSink([this](platform::LogLevel, const std::string& line) {
            std::lock_guard lock(m_logLock);
            m_log += line + "\n";
        });
        m_folder = model_test::home() / "stores" / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(m_folder);
        m_file = m_folder / "XXUSERDB" / "user.db";
        m_store = XXUserDBManager::init(m_file);
        ASSERT_TRUE(m_store);
    }
    void TearDown() override { platform::Log::setSink(nullptr); }

    std::string log()
    {
        std::lock_guard lock(m_logLock);
        return m_log;
    }
    // The sqlite3 program reads the file: what was handed to the store's
    // writer is written first.
    std::string sql(const std::string& statement)
    {
        if (m_store)
            m_store->flush();
        return sqlite3Program(m_file, statement);
    }

    std::filesystem::path m_folder;
    std::filesystem::path m_file;
    std::unique_ptr<XXUserDBManager> m_store;

private:
    std::mutex m_logLock;
    std::string m_log;
};

TEST_F(UserDBManagerTest, SchemaIsTheTwoCreateStatements)
{
    // The statements as the store has always issued them; SQLite keeps them
    // without "IF NOT EXISTS".
    const std::string expected =
        "CREATE TABLE user(             id Integer PRIMARY KEY,             name VARCHAR(15),             phoneNum Integer,             sexType Integer,             other text             );\n"
        "CREATE TABLE songs(id Integer PRIMARY KEY,         name VARCHAR(20),         artist VARCHAR(20),         songurl text,         musicurl text,         dat text         );\n";
    EXPECT_EQ(sql(".schema"), expected);

    // Opening again leaves the schema as it is.
    m_store.reset();
    m_store = XXUserDBManager::init(m_file);
    ASSERT_TRUE(m_store);
    EXPECT_EQ(sql(".schema"), expected);
}

TEST_F(UserDBManagerTest, HostileNamesAreStoredUnchangedAndTouchNoOtherRow)
{
    ASSERT_TRUE(m_store->updateUser(makeUser(1, "bystander", 7, 0)));
    int64_t id = 100;
    for (const char* text : hostileTexts) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(m_store->updateUser(makeUser(++id, text, 3, 1)));
        auto back = m_store->findUserById(id);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->name(), text);
        EXPECT_EQ(back->storedPhoneNum(), 3);
        EXPECT_EQ(back->sexType, 1);
        // The second write goes through the update.
        ASSERT_TRUE(m_store->updateUser(makeUser(id, std::string(text) + "'", 0, 2)));
        EXPECT_EQ(m_store->findUserById(id)->name(), std::string(text) + "'");
    }
    EXPECT_EQ(sql("SELECT id, name, phoneNum, sexType FROM user WHERE id = 1;"), "1|bystander|7|0\n");
    EXPECT_EQ(sql("SELECT count(*) FROM user;"), std::to_string(1 + std::size(hostileTexts)) + "\n");
    // The sqlite3 program reads the very bytes that were given.
    EXPECT_EQ(sql("SELECT name FROM user WHERE id = 101;"), "O'Brien'\n");
    EXPECT_EQ(sql("SELECT hex(name) FROM user WHERE id = 108;"), "E5908DE5AD9727F09F8EA427\n");
    EXPECT_EQ(sql("SELECT name FROM user WHERE id = 102;"), "Robert'); DROP TABLE user; --'\n");
}

TEST_F(UserDBManagerTest, HostileSongTextsAreStoredAsGiven)
{
    ASSERT_TRUE(m_store->updateUser(makeUser(5, "singer", 1, 0)));
    int64_t id = 0;
    for (const char* text : hostileTexts) {
        SCOPED_TRACE(text);
        std::string url = std::string("http://host/dir/") + text + ".mp3";
        ASSERT_TRUE(m_store->updateSong(makeSong(++id, text, text, url, url + "?a=1&b='2'", url + ".rar")));
        auto back = m_store->findSongById(id);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->songid, id);
        EXPECT_EQ(back->name, std::optional<std::string>(text));
        EXPECT_EQ(back->artist, std::optional<std::string>(text));
        EXPECT_EQ(back->songurlNoDecode(), std::optional<std::string>(url));
        EXPECT_EQ(back->musicurlNoDecode(), std::optional<std::string>(url + "?a=1&b='2'"));
        EXPECT_EQ(back->datNoDecode(), std::optional<std::string>(url + ".rar"));
    }
    EXPECT_EQ(m_store->allSongs().value().size(), std::size(hostileTexts));
    EXPECT_EQ(sql("SELECT id, name FROM user;"), "5|singer\n");
    EXPECT_EQ(sql("SELECT songurl FROM songs WHERE id = 1;"), "http://host/dir/O'Brien.mp3\n");
}

TEST_F(UserDBManagerTest, PartialProfilesWriteOnlyWhatTheyHold)
{
    // Nothing to write for a stored user: the row stays.
    ASSERT_TRUE(m_store->updateUser(makeUser(9, "nine", 4, 1)));
    ASSERT_TRUE(m_store->updateUser(makeUser(9, "", 0, 2)));
    EXPECT_EQ(sql("SELECT name, phoneNum, sexType FROM user WHERE id = 9;"), "nine|4|1\n");

    // An unknown user with nothing to write gets a row of his id alone.
    ASSERT_TRUE(m_store->insertUser(makeUser(10, "", 0, 2)));
    EXPECT_EQ(sql("SELECT id, name IS NULL, phoneNum IS NULL, sexType IS NULL, other IS NULL FROM user WHERE id = 10;"),
        "10|1|1|1|1\n");
    auto bare = m_store->findUserById(10);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->name(), "");
    EXPECT_EQ(bare->storedPhoneNum(), 0);
    EXPECT_EQ(bare->sexType, 0);

    // A new name with photo number 0 changes only the name.
    ASSERT_TRUE(m_store->updateUser(makeUser(9, "renamed", 0, 0)));
    EXPECT_EQ(sql("SELECT name, phoneNum, sexType FROM user WHERE id = 9;"), "renamed|4|0\n");

    // Inserting a stored user updates him.
    ASSERT_TRUE(m_store->insertUser(makeUser(9, "again", 6, 2)));
    EXPECT_EQ(sql("SELECT name, phoneNum, sexType FROM user WHERE id = 9;"), "again|6|0\n");

    // Id 0 is never stored; other ids, negative and 64-bit wide, are.
    EXPECT_FALSE(m_store->updateUser(makeUser(0, "zero", 1, 1)));
    EXPECT_FALSE(m_store->insertUser(makeUser(0, "zero", 1, 1)));
    EXPECT_FALSE(m_store->updateUser(std::shared_ptr<VMUserItem>()));
    const int64_t wide = (int64_t(1) << 40) + 3;
    ASSERT_TRUE(m_store->updateUser(makeUser(wide, "wide", 1, 1)));
    EXPECT_EQ(m_store->findUserById(wide)->name(), "wide");
    EXPECT_FALSE(m_store->findUserById(3));
    EXPECT_EQ(sql("SELECT count(*) FROM user WHERE id = 0;"), "0\n");
}

TEST_F(UserDBManagerTest, AListReplyIsStoredTogetherUnderTheSameRules)
{
    ASSERT_TRUE(m_store->updateUser(makeUser(9, "nine", 4, 1)));
    const std::vector<std::shared_ptr<VMUserItem>> reply = {
        makeUser(12, "twelve", 7, 0),   // new and whole; no value of his reaches the rows after
        makeUser(9, "", 0, 2),          // stored, nothing to write: the row stays
        makeUser(10, "", 0, 2),         // new, nothing to write: the id alone
        makeUser(11, "O'Brien", 0, 1),  // new, partial: photo number NULL
        nullptr,                        // skipped
        makeUser(0, "zero", 1, 1),      // id 0 is never stored
        makeUser(11, "later", 5, 2),    // the same user again: the later values win, sex kept
    };
    EXPECT_EQ(m_store->updateUsers(reply), 5u);
    EXPECT_EQ(sql("SELECT id, quote(name), quote(phoneNum), quote(sexType) FROM user ORDER BY id;"),
        "9|'nine'|4|1\n10|NULL|NULL|NULL\n11|'later'|5|1\n12|'twelve'|7|0\n");
    EXPECT_EQ(m_store->updateUsers({}), 0u);
}

TEST_F(UserDBManagerTest, ARefusedRowInAListLosesNoOtherRow)
{
    ASSERT_EQ(sql("CREATE TRIGGER refuse BEFORE INSERT ON user WHEN NEW.name = 'refused' "
                  "BEGIN SELECT RAISE(ABORT, 'write refused'); END;"),
        "");
    EXPECT_EQ(m_store->updateUsers({makeUser(1, "one", 1, 0), makeUser(2, "refused", 1, 0), makeUser(3, "three", 1, 0)}),
        3u);
    EXPECT_FALSE(m_store->flush()) << "the refused row is reported";
    EXPECT_EQ(sql("SELECT id, name FROM user ORDER BY id;"), "1|one\n3|three\n");
}

TEST_F(UserDBManagerTest, TheFileIsReadableBySqlite3WhileOpenAndAfter)
{
    std::vector<std::shared_ptr<VMUserItem>> reply;
    for (int i = 1; i <= 200; ++i)
        reply.push_back(makeUser(i, numbered("u", i), i % 40 + 1, i % 2));
    ASSERT_EQ(m_store->updateUsers(reply), 200u);
    EXPECT_EQ(sql("PRAGMA journal_mode;"), "wal\n");
    EXPECT_EQ(sql("SELECT count(*), sum(phoneNum) FROM user;"), "200|4100\n");
    EXPECT_EQ(sql("PRAGMA integrity_check;"), "ok\n");
    m_store.reset();
    EXPECT_EQ(sql("SELECT name FROM user WHERE id = 200;"), "u200\n");
}

TEST_F(UserDBManagerTest, SongWritesFollowTheirOwnRules)
{
    // A song whose id is a stored user's id is a new song.
    ASSERT_TRUE(m_store->updateUser(makeUser(42, "user", 1, 0)));
    ASSERT_TRUE(m_store->updateSong(makeSong(42, "song", "", "http://h/a b.mp3", std::nullopt, "")));
    // A new row leaves empty and absent texts NULL.
    EXPECT_EQ(sql("SELECT name, artist IS NULL, songurl, musicurl IS NULL, dat IS NULL FROM songs WHERE id = 42;"),
        "song|1|http://h/a b.mp3|1|1\n");
    auto back = m_store->findSongById(42);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->artist, std::nullopt);
    EXPECT_EQ(back->datNoDecode(), std::nullopt);

    // An update writes what is given, the empty artist too, and keeps the rest.
    ASSERT_TRUE(m_store->insertSong(makeSong(42, "", "", std::nullopt, "http://h/m.mp3", std::nullopt)));
    EXPECT_EQ(sql("SELECT name, quote(artist), songurl, musicurl, dat IS NULL FROM songs WHERE id = 42;"),
        "song|''|http://h/a b.mp3|http://h/m.mp3|1\n");
    // Nothing given: nothing changes.
    ASSERT_TRUE(m_store->updateSong(makeSong(42, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt)));
    EXPECT_EQ(sql("SELECT name, musicurl FROM songs WHERE id = 42;"), "song|http://h/m.mp3\n");

    EXPECT_FALSE(m_store->updateSong(makeSong(0, "zero", "a", "u", "m", "d")));
    EXPECT_FALSE(m_store->findSongById(43));
    EXPECT_EQ(sql("SELECT count(*) FROM songs;"), "1\n");
    EXPECT_EQ(sql("SELECT name FROM user WHERE id = 42;"), "user\n");
}

TEST_F(UserDBManagerTest, AllSongsInTheDatabaseOrder)
{
    for (int64_t id : {30, 10, 20})
        ASSERT_TRUE(m_store->updateSong(makeSong(id, numbered("s", id), "a", "u", "m", "d")));
    auto songs = m_store->allSongs().value();
    ASSERT_EQ(songs.size(), 3u);
    // The table's key orders a plain scan; the sqlite3 program sees the same.
    std::string seen;
    for (const auto& song : songs)
        seen += std::to_string(song->songid) + "|" + *song->name + "\n";
    EXPECT_EQ(seen, sql("SELECT id, name FROM songs;"));
    EXPECT_EQ(songs[0]->artist, std::optional<std::string>("a"));
    EXPECT_EQ(songs[2]->datNoDecode(), std::optional<std::string>("d"));
}

TEST_F(UserDBManagerTest, UsersByIdListKeepTheOrderAsked)
{
    ASSERT_TRUE(m_store->updateUser(makeUser(3, "three", 1, 0)));
    ASSERT_TRUE(m_store->updateUser(makeUser(5, "five", 1, 0)));
    struct Case {
        std::vector<int64_t> asked;
        std::vector<int64_t> answered;
    };
    const Case cases[] = {
        {{5, 0, 3}, {5, 3}},
        {{3, 5}, {3, 5}},
        {{-3, 4, 0}, {}},
        {{}, {}},
        {{5, 3, 5}, {5, 3, 5}},
    };
    for (const auto& c : cases) {
        auto users = m_store->findUsersByIDArray(c.asked);
        std::vector<int64_t> ids;
        for (const auto& user : users)
            ids.push_back(user->ID);
        EXPECT_EQ(ids, c.answered);
    }
    auto users = m_store->findUsersByIDArray({5, 3});
    EXPECT_EQ(users[0]->name(), "five");
    EXPECT_EQ(XXUserDBManager::findUserWithArray(users, 3), users[1]);
    EXPECT_EQ(XXUserDBManager::findUserWithArray(users, 4), nullptr);
}

TEST_F(UserDBManagerTest, RowsSurviveAReopen)
{
    ASSERT_TRUE(m_store->updateUser(makeUser(11, "O'Brien", 21, 1)));
    ASSERT_TRUE(m_store->updateSong(makeSong(12, "song", "artist", "u", "m", "d")));
    m_store.reset();

    m_store = XXUserDBManager::init(m_file);
    ASSERT_TRUE(m_store);
    auto user = m_store->findUserById(11);
    ASSERT_TRUE(user);
    EXPECT_EQ(user->name(), "O'Brien");
    EXPECT_EQ(user->storedPhoneNum(), 21);
    EXPECT_EQ(user->sexType, 1);
    auto song = m_store->findSongById(12);
    ASSERT_TRUE(song);
    EXPECT_EQ(song->artist, std::optional<std::string>("artist"));
    EXPECT_EQ(song->musicurlNoDecode(), std::optional<std::string>("m"));
}

TEST_F(UserDBManagerTest, FailedStatementsAreReportedAndLogged)
{
    ASSERT_TRUE(m_store->updateUser(makeUser(1, "kept", 2, 0)));
    // The database refuses one name, as a full disk or a locked file would
    // refuse any write.
    ASSERT_EQ(sql("CREATE TRIGGER refuse BEFORE INSERT ON user WHEN NEW.name = 'refused' "
                  "BEGIN SELECT RAISE(ABORT, 'write refused'); END;"
                  "CREATE TRIGGER refuseUpdate BEFORE UPDATE ON user WHEN NEW.name = 'refused' "
                  "BEGIN SELECT RAISE(ABORT, 'write refused'); END;"),
        "");
    EXPECT_TRUE(m_store->updateUser(makeUser(2, "refused", 3, 1)));
    EXPECT_TRUE(m_store->updateUser(makeUser(1, "refused", 3, 1)));
    EXPECT_FALSE(m_store->flush()) << "the writer reports what the file refused";
    std::string all = log();
    EXPECT_NE(all.find("write refused"), std::string::npos) << all;
    EXPECT_NE(all.find("INSERT INTO user"), std::string::npos) << all;
    EXPECT_NE(all.find("DO UPDATE SET"), std::string::npos) << all;
    EXPECT_EQ(all.find("'refused'"), std::string::npos) << "values stay out of the log";
    EXPECT_EQ(sql("SELECT id, name, phoneNum FROM user;"), "1|kept|2\n");

    // The store goes on working.
    EXPECT_TRUE(m_store->updateUser(makeUser(3, "fine", 1, 0)));
    EXPECT_EQ(m_store->findUserById(3)->name(), "fine");
    EXPECT_TRUE(m_store->flush());
    EXPECT_EQ(m_store->findUserById(1)->name(), "kept") << "a refused change is not shown once refused";
}

TEST_F(UserDBManagerTest, AFileThatIsNoDatabaseIsKeptAsideAndAFreshStoreStarts)
{
    const std::string schema = sql(".schema");
    m_store.reset();
    struct Case {
        const char* name;
        std::string content;
    };
    // A foreign file, and a store whose header page was overwritten.
    std::string damaged = *platform::files::readText(m_file);
    damaged.replace(0, 16, "garbage garbage!");
    const Case cases[] = {{"foreign", "not a database"}, {"damaged header", damaged}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto folder = m_folder / c.name;
        const auto file = folder / "user.db";
        ASSERT_TRUE(platform::files::writeAtomic(file, std::string_view(c.content)));
        auto store = XXUserDBManager::init(file);
        ASSERT_TRUE(store);
        EXPECT_EQ(platform::files::readText(folder / "user.db.corrupt"), std::optional<std::string>(c.content));
        EXPECT_NE(log().find("kept aside as " + (folder / "user.db.corrupt").string()), std::string::npos) << log();
        // The fresh store's tables are made by its writer.
        EXPECT_TRUE(store->flush());
        EXPECT_EQ(sqlite3Program(file, ".schema"), schema);
        EXPECT_TRUE(store->updateUser(makeUser(5, "fresh", 1, 0)));
        EXPECT_EQ(store->findUserById(5)->name(), "fresh");
    }
}

TEST_F(UserDBManagerTest, AStoreThatCannotBeOpenedIsLeftAsItIs)
{
    m_store.reset();
    // A folder where the file should be: not a damaged store, so nothing moves.
    const auto file = m_folder / "folder" / "user.db";
    ASSERT_TRUE(platform::files::createDirectory(file));
    EXPECT_FALSE(XXUserDBManager::init(file));
    EXPECT_NE(log().find("Could not open db."), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_directory(file));
    EXPECT_FALSE(std::filesystem::exists(m_folder / "folder" / "user.db.corrupt"));
}

// A sound database whose tables this store cannot use failed at every launch
// and left the client without a store, a log line the only sign. It goes
// aside as a damaged file does, once, and a fresh store works after.
TEST_F(UserDBManagerTest, AStoreOfAnotherSchemaIsSetAsideOnceAndAFreshStoreWorks)
{
    m_store.reset();
    struct Case {
        const char* name;
        const char* schema;
    } cases[] = {
        {"users of other columns", "CREATE TABLE user(id INTEGER PRIMARY KEY, nick TEXT); INSERT INTO user VALUES(1,'a');"},
        {"songs of other columns", "CREATE TABLE songs(id INTEGER PRIMARY KEY, title TEXT);"},
        {"an index named user", "CREATE TABLE t(a); CREATE INDEX user ON t(a);"},
        {"a view named songs", "CREATE VIEW songs AS SELECT 1 AS id;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto folder = m_folder / c.name;
        const auto file = folder / "user.db";
        ASSERT_TRUE(platform::files::createDirectory(folder));
        ASSERT_EQ(sqlite3Program(file, c.schema), "");
        const auto other = platform::files::readText(file);
        ASSERT_TRUE(other);
        const size_t logged = log().size();

        auto store = XXUserDBManager::init(file);
        ASSERT_TRUE(store) << log().substr(logged);
        EXPECT_EQ(platform::files::readText(folder / "user.db.corrupt"), other) << "set aside as it was";
        EXPECT_NE(log().find("kept aside as " + (folder / "user.db.corrupt").string(), logged), std::string::npos)
            << log().substr(logged);
        EXPECT_TRUE(store->updateUser(makeUser(5, "fresh", 1, 0)));
        EXPECT_EQ(store->findUserById(5)->name(), "fresh");
        XXMusicObj song = makeSong(6, "song", "artist", "s", "m", "d");
        EXPECT_TRUE(store->insertSong(song));

        // Once: the fresh store opens again as it is, nothing more set aside.
        store.reset();
        const size_t reopened = log().size();
        store = XXUserDBManager::init(file);
        ASSERT_TRUE(store);
        EXPECT_EQ(log().find("kept aside", reopened), std::string::npos) << log().substr(reopened);
        EXPECT_EQ(store->findUserById(5)->name(), "fresh");
        EXPECT_FALSE(std::filesystem::exists(folder / "user.db.corrupt.1"));
    }
}

TEST_F(UserDBManagerTest, ThreadsStoringAtOnceLoseNoRow)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < 25; ++i) {
                int64_t id = t * 1000 + i + 1;
                m_store->updateUser(makeUser(id, numbered("u", id), 1, 0));
                m_store->updateUser(makeUser(id, numbered("v", id), 2, 1));
                EXPECT_TRUE(m_store->findUserById(id));
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(sql("SELECT count(*), sum(phoneNum), sum(name LIKE 'v%') FROM user;"), "100|200|100\n");
}

// A disk whose syncs of one store's files (the database and its journals)
// are held until released, counted by the thread they ran on.
class UserDBHeldDisk {
public:
    // Which syncs wait for release(); the others are only counted.
    enum class Holds { Every, OffTheMainThread };
    explicit UserDBHeldDisk(std::filesystem::path file, Holds holds = Holds::Every) : m_file(file.string())
    {
        platform::files::setSyncHookForTesting([this, holds](const std::filesystem::path& path) {
            if (path.string().rfind(m_file, 0) != 0)
                return;
            std::unique_lock lock(m_mutex);
            const bool onMain = platform::isMainThread();
            ++(onMain ? m_onMain : m_elsewhere);
            m_changed.notify_all();
            if (onMain && holds == Holds::OffTheMainThread)
                return;
            // Bounded: a store that syncs on the main thread goes on after the
            // bound, and is caught by the counts.
            m_changed.wait_for(lock, std::chrono::seconds(2), [this] { return m_released; });
        });
    }
    ~UserDBHeldDisk()
    {
        release();
        platform::files::setSyncHookForTesting({});
    }
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }
    // Waits (bounded) until a thread other than the main one is held syncing.
    bool waitForAWriterHeld()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return m_elsewhere > 0 || m_onMain > 0; })
            && m_elsewhere > 0;
    }
    // The syncs seen so far: on the main thread, and on any other.
    std::pair<int, int> syncs()
    {
        std::lock_guard lock(m_mutex);
        return {m_onMain, m_elsewhere};
    }

private:
    std::string m_file;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_onMain = 0, m_elsewhere = 0;
    bool m_released = false;
};

// A profile saved, a list reply and a song, written on the main thread while
// the disk holds the store's first sync: the main thread goes on, reads what
// it wrote at once (as does another thread), and never syncs; the rows reach
// the file, in the order written, once the disk lets them through. Then many
// commits, which make SQLite checkpoint its log, sync nothing on the main
// thread either.
TEST_F(UserDBManagerTest, TheMainThreadHandsItsWritesOverAndNeverWaitsForTheDisk)
{
    platform::MainLoop::main().bindToCurrentThread();
    const uint64_t mainSyncsBefore = platform::files::syncsOnMainThread();
    {
        UserDBHeldDisk disk(m_file);
        ASSERT_TRUE(m_store->updateUser(makeUser(1, "first", 3, 0)));
        ASSERT_TRUE(disk.waitForAWriterHeld()) << "the first commit syncs on a thread of the store's own";

        std::vector<std::shared_ptr<VMUserItem>> reply;
        for (int i = 2; i <= 201; ++i)
            reply.push_back(makeUser(i, numbered("u", i), i % 40 + 1, i % 2));
        EXPECT_EQ(m_store->updateUsers(reply), 200u);
        EXPECT_TRUE(m_store->updateUser(makeUser(1, "second", 0, 2))) << "a later profile save of the same user";
        EXPECT_TRUE(m_store->updateSong(makeSong(5, "song", "", "s", std::nullopt, "d")));
        EXPECT_TRUE(m_store->updateSong(makeSong(5, "", "artist", std::nullopt, "m", std::nullopt)));

        auto first = m_store->findUserById(1);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->name(), "second");
        EXPECT_EQ(first->storedPhoneNum(), 3) << "a photo number not given keeps the stored one";
        EXPECT_EQ(first->sexType, 0);
        auto song = m_store->findSongById(5);
        ASSERT_TRUE(song);
        EXPECT_EQ(song->name, std::optional<std::string>("song"));
        EXPECT_EQ(song->artist, std::optional<std::string>("artist"));
        EXPECT_EQ(song->songurlNoDecode(), std::optional<std::string>("s"));
        EXPECT_EQ(song->musicurlNoDecode(), std::optional<std::string>("m"));
        auto songs = m_store->allSongs();
        ASSERT_TRUE(songs);
        ASSERT_EQ(songs->size(), 1u);
        EXPECT_EQ((*songs)[0]->artist, std::optional<std::string>("artist"));
        EXPECT_EQ(m_store->findUsersByIDArray({201, 1, 999}).size(), 2u);
        std::string seenElsewhere;
        std::thread([&] {
            if (auto user = m_store->findUserById(201))
                seenElsewhere = user->name();
        }).join();
        EXPECT_EQ(seenElsewhere, "u201");
        EXPECT_EQ(disk.syncs(), std::make_pair(0, 1)) << "the main thread went on while the disk held the first commit";
        disk.release();
        EXPECT_TRUE(m_store->flush());
    }
    EXPECT_EQ(platform::files::syncsOnMainThread(), mainSyncsBefore);
    // Read by the sqlite3 program (whose statement file this process syncs)
    // only once the count is taken.
    const std::string written = sql("SELECT id, name, phoneNum, sexType FROM user WHERE id IN (1, 2, 201) ORDER BY id;")
        + sql("SELECT quote(name), quote(artist), quote(songurl), quote(musicurl), quote(dat) FROM songs;");

    const uint64_t mainSyncsWritten = platform::files::syncsOnMainThread();
    EXPECT_EQ(written, "1|second|3|0\n2|u2|3|0\n201|u201|2|1\n'song'|'artist'|'s'|'m'|'d'\n");
    UserDBHeldDisk counted(m_file);
    counted.release();
    // A commit each, as a user's profiles come one at a time: the log grows
    // past SQLite's checkpoint, which syncs the log and the file.
    for (int i = 0; i < 1500; ++i) {
        m_store->updateUser(makeUser(1 + i % 200, numbered(i % 2 ? "odd" : "even", i), 1 + i % 7, i % 2));
        ASSERT_TRUE(m_store->flush());
    }
    m_store.reset();
    EXPECT_EQ(platform::files::syncsOnMainThread(), mainSyncsWritten);
    EXPECT_EQ(counted.syncs().first, 0);
    EXPECT_GE(counted.syncs().second, 3) << "a checkpoint and the close synced, on the writer's thread";
    EXPECT_EQ(sql("SELECT name FROM user WHERE id = 200;"), "odd1399\n");
}

// A store's first launch (no file yet, or an empty file) makes its tables
// and turns on the write-ahead log: both commit, and so sync the disk. Opened on the
// main thread while the disk holds the store's syncs, the store answers at
// once: nothing is stored yet, so a read finds nothing (never a failure), a
// write is seen at once, and nothing syncs on the main thread; the tables,
// the log and the rows are in the file once the disk lets them through.
TEST_F(UserDBManagerTest, AStoresFirstLaunchSyncsNothingOnTheMainThread)
{
    const std::string schema = sql(".schema");
    m_store.reset();
    platform::MainLoop::main().bindToCurrentThread();
    struct FirstLaunch {
        const char* name; // also its folder's, as the sqlite3 program's command line takes it
        std::optional<std::string> content; // of the file before the launch; none: no file
    } cases[] = {
        {"no-file", std::nullopt},
        {"empty-file", std::string()},
    };
    for (const FirstLaunch& c : cases) {
        SCOPED_TRACE(c.name);
        const auto folder = m_folder / c.name;
        const auto file = folder / "user.db";
        ASSERT_TRUE(platform::files::createDirectory(folder));
        if (c.content) {
            ASSERT_TRUE(platform::files::writeAtomic(file, std::string_view(*c.content)));
        }
        const uint64_t mainSyncsBefore = platform::files::syncsOnMainThread();
        {
            UserDBHeldDisk disk(file);
            auto store = XXUserDBManager::init(file);
            ASSERT_TRUE(store);
            EXPECT_FALSE(store->findUserById(1));
            EXPECT_FALSE(store->findSongById(2));
            auto none = store->allSongs();
            ASSERT_TRUE(none) << "an empty store, not a failed read";
            EXPECT_TRUE(none->empty());
            EXPECT_TRUE(store->updateUser(makeUser(1, "first", 3, 0)));
            EXPECT_TRUE(store->insertSong(makeSong(2, "song", "artist", "s", "m", "d")));
            auto first = store->findUserById(1);
            ASSERT_TRUE(first);
            EXPECT_EQ(first->name(), "first");
            auto songs = store->allSongs();
            ASSERT_TRUE(songs);
            ASSERT_EQ(songs->size(), 1u);
            EXPECT_EQ((*songs)[0]->name, std::optional<std::string>("song"));
            EXPECT_EQ(disk.syncs().first, 0);
            disk.release();
            EXPECT_TRUE(store->flush());
        }
        EXPECT_EQ(platform::files::syncsOnMainThread(), mainSyncsBefore);
        EXPECT_EQ(sqlite3Program(file, ".schema"), schema);
        EXPECT_EQ(sqlite3Program(file, "PRAGMA journal_mode;"), "wal\n");
        EXPECT_EQ(sqlite3Program(file, "SELECT id, name FROM user ORDER BY id; SELECT id, name FROM songs;"),
            "1|first\n2|song\n");
    }
}

// A store an earlier version made holds the user table alone: its users are
// read at once, before and whether or not the writer's thread gets through
// to the disk (held here), as they always were.
TEST_F(UserDBManagerTest, AnOlderStoreWithOnlyTheUserTableIsReadAtOnce)
{
    m_store.reset();
    platform::MainLoop::main().bindToCurrentThread();
    const auto folder = m_folder / "older";
    const auto file = folder / "user.db";
    ASSERT_TRUE(platform::files::createDirectory(folder));
    ASSERT_EQ(sqlite3Program(file,
                  "CREATE TABLE user(id Integer PRIMARY KEY, name VARCHAR(15), phoneNum Integer, sexType Integer, "
                  "other text); INSERT INTO user VALUES (1, 'kept', 4, 1, NULL);"),
        "");
    UserDBHeldDisk disk(file, UserDBHeldDisk::Holds::OffTheMainThread);
    auto store = XXUserDBManager::init(file);
    ASSERT_TRUE(store);
    auto user = store->findUserById(1);
    ASSERT_TRUE(user) << "the row the file held";
    EXPECT_EQ(user->name(), "kept");
    EXPECT_EQ(user->storedPhoneNum(), 4);
    EXPECT_EQ(user->sexType, 1);
    EXPECT_EQ(store->findUsersByIDArray({1, 2}).size(), 1u);
    disk.release();
    EXPECT_TRUE(store->flush());
    store.reset();
    EXPECT_EQ(sqlite3Program(file, "SELECT count(*) FROM songs; SELECT name FROM user;"), "0\nkept\n");
}

// A disk too full to take the store's log, until the object goes or lets it.
class UserDBFullLog {
public:
    UserDBFullLog() { platform::files::setWriteFaultForTesting(platform::files::WriteFault::Full, "user.db-wal"); }
    ~UserDBFullLog() { letItBe(); }
    void letItBe() { platform::files::setWriteFaultForTesting(platform::files::WriteFault::None); }
};

// A disk that will not take the store's log (full): the changes are kept,
// read back from memory, the failure logged once however often tried, and
// they are written with the next change and flush once the disk takes them
// again.
TEST_F(UserDBManagerTest, AWriteTheDiskWillNotTakeIsLoggedOnceKeptAndWrittenLater)
{
    ASSERT_TRUE(m_store->updateUser(makeUser(1, "kept", 2, 0)));
    ASSERT_TRUE(m_store->flush());
    UserDBFullLog full;
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(m_store->updateUser(makeUser(2, numbered("pending", i), 3, 1)));
    EXPECT_FALSE(m_store->flush());
    EXPECT_FALSE(m_store->flush()) << "tried again, still refused";
    auto pending = m_store->findUserById(2);
    ASSERT_TRUE(pending) << "kept in memory";
    EXPECT_EQ(pending->name(), "pending4");
    const std::string logged = log();
    size_t told = 0;
    for (size_t at = logged.find("could not take"); at != std::string::npos; at = logged.find("could not take", at + 1))
        ++told;
    EXPECT_EQ(told, 1u) << logged;

    full.letItBe();
    EXPECT_TRUE(m_store->updateUser(makeUser(3, "three", 1, 0)));
    EXPECT_TRUE(m_store->flush());
    EXPECT_EQ(sql("SELECT id, name FROM user ORDER BY id;"), "1|kept\n2|pending4\n3|three\n");
}

// A read on another thread held by the disk (a full-table read, or the
// reading connection's busy wait) while the main thread saves a profile and a
// list reply: the hand-overs never wait for it, and the read, once let go,
// and every read after see what they must, songs saved after too.
TEST_F(UserDBManagerTest, AHandOverNeverWaitsForAReadHeldByTheDisk)
{
    platform::MainLoop::main().bindToCurrentThread();
    std::vector<std::shared_ptr<VMUserItem>> reply;
    for (int i = 1; i <= 200; ++i)
        reply.push_back(makeUser(i, numbered("u", i), 1, 0));
    ASSERT_EQ(m_store->updateUsers(reply), 200u);
    ASSERT_TRUE(m_store->updateSong(makeSong(5, "song", "artist", "s", "m", "d")));
    ASSERT_TRUE(m_store->flush());

    struct HeldRead {
        std::mutex lock;
        std::condition_variable changed;
        std::thread::id reader;
        int held = 0;
        bool released = false;
        bool endedByItsBound = false;
    } hold;
    foundation::setSQLiteReadHookForTesting([&hold](const char*) {
        std::unique_lock lock(hold.lock);
        if (std::this_thread::get_id() != hold.reader || hold.held > 0)
            return;
        ++hold.held;
        hold.changed.notify_all();
        // Bounded: a hand-over that waits for the read goes on after it, and
        // is caught by the flag.
        hold.endedByItsBound = !hold.changed.wait_for(lock, std::chrono::seconds(10), [&] { return hold.released; });
    });
    struct HookEnds {
        ~HookEnds() { foundation::setSQLiteReadHookForTesting({}); }
    } hookEnds;
    std::shared_ptr<VMUserItem> readElsewhere;
    std::thread reader([&] {
        {
            std::lock_guard lock(hold.lock);
            hold.reader = std::this_thread::get_id();
        }
        readElsewhere = m_store->findUserById(150);
    });
    {
        std::unique_lock lock(hold.lock);
        ASSERT_TRUE(hold.changed.wait_for(lock, std::chrono::seconds(30), [&] { return hold.held > 0; }))
            << "the read on the other thread never reached the disk";
    }
    std::vector<std::shared_ptr<VMUserItem>> later;
    for (int i = 150; i <= 250; ++i)
        later.push_back(makeUser(i, numbered("w", i), 2, 1));
    EXPECT_TRUE(m_store->updateUser(makeUser(1, "saved", 3, 1)));
    EXPECT_EQ(m_store->updateUsers(later), later.size());
    {
        std::lock_guard lock(hold.lock);
        EXPECT_FALSE(hold.endedByItsBound) << "a hand-over waited for the held read";
        hold.released = true;
        hold.changed.notify_all();
    }
    reader.join();
    EXPECT_TRUE(m_store->updateSong(makeSong(5, "", "another", std::nullopt, "", std::nullopt)));
    EXPECT_TRUE(m_store->insertSong(makeSong(6, "new", "", "s6", std::nullopt, std::nullopt)));
    ASSERT_TRUE(readElsewhere);
    EXPECT_TRUE(readElsewhere->name() == "u150" || readElsewhere->name() == "w150") << readElsewhere->name();
    EXPECT_EQ(m_store->findUserById(1)->name(), "saved");
    EXPECT_EQ(m_store->findUserById(250)->name(), "w250");
    auto song = m_store->findSongById(5);
    ASSERT_TRUE(song);
    EXPECT_EQ(song->name, std::optional<std::string>("song"));
    EXPECT_EQ(song->artist, std::optional<std::string>("another"));
    EXPECT_EQ(song->musicurlNoDecode(), std::optional<std::string>(""));
    EXPECT_EQ(song->datNoDecode(), std::optional<std::string>("d"));
    auto songs = m_store->allSongs();
    ASSERT_TRUE(songs);
    ASSERT_EQ(songs->size(), 2u);
    EXPECT_EQ((*songs)[1]->songurlNoDecode(), std::optional<std::string>("s6"));
    EXPECT_EQ((*songs)[1]->artist, std::nullopt) << "a new row leaves an empty text out";
    EXPECT_TRUE(m_store->flush());
    EXPECT_EQ(sql("SELECT id, name, phoneNum FROM user WHERE id IN (1, 150, 250) ORDER BY id;"
                  "SELECT id, quote(name), quote(artist), quote(songurl), quote(musicurl), quote(dat) FROM songs;"),
        "1|saved|3\n150|w150|2\n250|w250|2\n5|'song'|'another'|'s'|''|'d'\n6|'new'|NULL|'s6'|NULL|NULL\n");
}

// While the disk refuses the store's log, every try writes the whole backlog
// again. Tried at each new change, 100 refused changes cost 100 passes and
// some 5,000 rows; tried when a pause after the refusal ends (or at a
// flush), the passes follow the clock, not the changes, and each takes the
// backlog once. Nothing is lost: written once the disk takes them.
TEST_F(UserDBManagerTest, WritesTheDiskRefusesAreTriedAgainOnAScheduleNotAtEachChange)
{
    ASSERT_TRUE(m_store->updateUser(makeUser(1, "kept", 2, 0)));
    ASSERT_TRUE(m_store->flush());
    UserDBFullLog full;
    ASSERT_TRUE(m_store->updateUser(makeUser(2, "refused", 3, 1)));
    EXPECT_FALSE(m_store->flush());

    constexpr int kRefused = 100;
    const auto before = m_store->writerWorkForTesting(std::chrono::seconds(30));
    for (int i = 0; i < kRefused; ++i) {
        ASSERT_TRUE(m_store->updateUser(makeUser(100 + i, numbered("later", i), 1, 0)));
        // Whatever the writer makes of the change, it has done it.
        m_store->writerWorkForTesting(std::chrono::seconds(30));
    }
    const auto after = m_store->writerWorkForTesting(std::chrono::seconds(30));
    const uint64_t scheduled = after.scheduledRetries - before.scheduledRetries;
    EXPECT_EQ(after.passes - before.passes, scheduled) << "no pass for a change behind refused ones";
    EXPECT_LE(after.rowsTried - before.rowsTried, scheduled * (kRefused + 1));
    EXPECT_EQ(m_store->findUserById(100 + kRefused - 1)->name(), numbered("later", kRefused - 1));

    full.letItBe();
    // No flush yet: the pause running out must write the backlog by itself.
    // The file is read past sql(), which would flush first.
    EXPECT_TRUE(test_support::pollUntil(
        [&] { return sqlite3Program(m_file, "SELECT count(*) FROM user;") == "102\n"; }, std::chrono::seconds(10),
        std::chrono::milliseconds(100)))
        << "the writer never tried the refused rows again on its own";
    EXPECT_TRUE(m_store->flush());
    EXPECT_EQ(sql("SELECT count(*), sum(name LIKE 'later%') FROM user;"), "102|100\n");
}

// A disk that stays full is tried less and less often: the pause after each
// refusal doubles from 1 s, so some 8 s of it cost 3 tries of the backlog (at
// about 1, 3 and 7 s), where a pause that never grew tried it every second.
// The store runs on the real clock: the case lets the seconds pass, and
// counts against the time that did.
TEST_F(UserDBManagerTest, ADiskThatStaysFullIsTriedLessAndLessOften)
{
    ASSERT_TRUE(m_store->updateUser(makeUser(1, "kept", 2, 0)));
    ASSERT_TRUE(m_store->flush());
    UserDBFullLog full;
    ASSERT_TRUE(m_store->updateUser(makeUser(2, "refused", 3, 1)));
    // The change's own pass is refused; the pauses run from its end.
    const auto refused = m_store->writerWorkForTesting(std::chrono::seconds(30));
    const auto started = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(8));
    const auto after = m_store->writerWorkForTesting(std::chrono::milliseconds(0));
    // Half a second more than measured: the refused pass ended a little
    // before the clock was read.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() + 0.5;
    uint64_t allowed = 0;
    for (double pause = 1, at = pause; at <= seconds; pause *= 2, at += pause)
        ++allowed;
    const uint64_t tries = after.scheduledRetries - refused.scheduledRetries;
    EXPECT_LE(tries, allowed) << "tries of the backlog in " << seconds << " s of a full disk";
    EXPECT_GE(tries, 1u) << "the writer never tried again on its own";
    EXPECT_EQ(after.passes - refused.passes, tries) << "a pass for nothing but a pause's end";

    full.letItBe();
    EXPECT_TRUE(m_store->flush());
    EXPECT_EQ(sql("SELECT id, name FROM user ORDER BY id;"), "1|kept\n2|refused\n");
}

// The shared store lives in Documents/XXUSERDB/user.db, and a store that could
// not be opened is tried again at the next call. The store is made at its
// first use and kept by the process, whose other cases use it: these cases
// run each in a child process (the UserDBManagerShared cases below), which
// meets the store first and holds no row of an earlier run.
TEST(UserDBManagerSharedChild, DISABLED_OpensInDocumentsAndRetriesAfterAFailure)
{
    auto file = XXUserDBManager::defaultFilePath();
    EXPECT_EQ(file, model_test::home() / "Documents" / "XXUSERDB" / "user.db");
    ASSERT_FALSE(std::filesystem::exists(file)) << "a fresh process has not opened the shared store";

    // A folder where the file belongs keeps the database from opening.
    std::filesystem::create_directories(file);
    EXPECT_EQ(XXUserDBManager::instance(), nullptr);
    std::filesystem::remove(file);
    auto* store = XXUserDBManager::instance();
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(XXUserDBManager::instance(), store);
    EXPECT_EQ(store->path(), file);
    EXPECT_TRUE(std::filesystem::is_regular_file(file));
}

TEST(UserDBManagerSharedChild, DISABLED_LoggedInUserTakesHisStoredProfile)
{
    auto* store = XXUserDBManager::instance();
    ASSERT_NE(store, nullptr);
    LoggedIn me(7001, "from login", false);
    me.user->setPhoneNum(1);
    me.user->sexType = 0;

    // No row: nothing changes.
    store->updateLoginUserInfo();
    EXPECT_EQ(me.user->name(), "from login");

    ASSERT_TRUE(store->updateUser(makeUser(7001, "O'Stored", 12, 1)));
    store->updateLoginUserInfo();
    EXPECT_EQ(me.user->name(), "O'Stored");
    EXPECT_EQ(me.user->storedPhoneNum(), 12);
    EXPECT_EQ(me.user->sexType, 1);
}

// What stands at the shared store's place, named by the parent case below.
// The client goes on: a store it cannot use at all is asked 200 times at the
// cost of looking at the place, and said once in the log.
TEST(UserDBManagerSharedChild, DISABLED_AnUnusablePlaceIsSaidOnceAndNotOpenedAtEveryAsk)
{
    const char* kind = std::getenv("VELMORA_STORE_PLACE");
    ASSERT_TRUE(kind);
    const std::string place = kind;
    const auto file = XXUserDBManager::defaultFilePath();
    ASSERT_FALSE(std::filesystem::exists(file)) << "a fresh process has not opened the shared store";
    ASSERT_TRUE(platform::files::createDirectory(file.parent_path()));
    std::mutex logLock;
    std::string log;
    platform::Log::setSink([&](platform::LogLevel, const std::string& line) {
        std::lock_guard lock(logLock);
        log += line + "\n";
    });
    auto logged = [&] {
        std::lock_guard lock(logLock);
        return log;
    };
    auto count = [](const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    };
    bool usable = false; // a store comes of it
    if (place == "folder") {
        ASSERT_TRUE(std::filesystem::create_directories(file));
    } else if (place == "zero") {
        std::filesystem::create_symlink("/dev/zero", file);
    } else if (place == "schema" || place == "read-only schema") {
        // Many rows of another schema: each try to open it reads them all.
        const auto statements = file.parent_path() / "other.sql";
        ASSERT_TRUE(platform::files::writeAtomic(statements, std::string_view(
            "CREATE TABLE user(id INTEGER PRIMARY KEY, nick TEXT);"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<20000) "
            "INSERT INTO user SELECT i, printf('%0100d', i) FROM n;\n")));
        ASSERT_EQ(std::system(("sqlite3 '" + file.string() + "' < '" + statements.string() + "'").c_str()), 0);
        if (place == "read-only schema")
            std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
        usable = true;
    } else {
        FAIL() << "unknown place " << place;
    }

    const auto started = std::chrono::steady_clock::now();
    auto* first = XXUserDBManager::instance();
    EXPECT_EQ(first != nullptr, usable) << logged();
    for (int ask = 0; ask < 200; ++ask)
        ASSERT_EQ(XXUserDBManager::instance(), first);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_LT(seconds, 5.0) << "200 asks";
    const std::string all = logged();
    if (usable) {
        EXPECT_EQ(count(all, "kept aside as"), 1u) << all;
        EXPECT_TRUE(std::filesystem::is_regular_file(file.string() + ".corrupt"));
        VMUserItem user;
        user.ID = 9;
        user.setName("after");
        EXPECT_TRUE(first->updateUser(user));
        EXPECT_EQ(first->findUserById(9)->name(), "after");
    } else {
        EXPECT_EQ(count(all, "Could not open db."), 1u) << all;
        EXPECT_FALSE(std::filesystem::exists(file.string() + ".corrupt")) << "not ours to move";
        // Taken away, the place is tried again.
        std::filesystem::remove(file);
        auto* store = XXUserDBManager::instance();
        ASSERT_NE(store, nullptr) << logged();
        EXPECT_TRUE(std::filesystem::is_regular_file(file));
    }
    platform::Log::setSink(nullptr);
}

// The changes still waiting for the writer when the program ends: many, so
// that writing them is a pass of some length.
constexpr int64_t kUsersAtTheEnd = 3000;

// In a child, in the app home the parent names, else in the program's own:
// its last changes are handed over one by one just before its main returns.
TEST(UserDBManagerSharedChild, DISABLED_HandsOverItsLastChangesAndEnds)
{
    if (const char* home = std::getenv("VELMORA_STORE_HOME"))
        platform::AppHome::setHome(home);
    auto* store = XXUserDBManager::instance();
    ASSERT_NE(store, nullptr);
    // The writer is held at its next read until the program's end has begun,
    // so that every change still waits for it then.
    static auto* const released = new std::promise<void>();
    static const std::shared_future<void> release = released->get_future().share();
    foundation::setSQLiteReadHookForTesting([](const char*) { release.wait(); });
    std::atexit([] { released->set_value(); });
    for (int64_t id = 1; id <= kUsersAtTheEnd; ++id)
        ASSERT_TRUE(store->updateUser(makeUser(id, "user " + std::to_string(id), 1, 0)));
}

// The app's end (its main returns) writes every change still waiting: the
// shared store ends among the statics, what it writes through still there.
TEST(UserDBManagerShared, TheProgramsEndWritesEveryChangeHandedOver)
{
    const auto home = model_test::home() / "ended-program";
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
    ASSERT_EQ(test_support::runCaseInChild("UserDBManagerSharedChild.DISABLED_HandsOverItsLastChangesAndEnds",
                                           {"VELMORA_STORE_HOME=" + home.string()}),
              0);
    const auto file = home / "Documents" / "XXUSERDB" / "user.db";
    EXPECT_EQ(sqlite3Program(file, "SELECT count(*), max(id) FROM user WHERE name = 'user ' || id;"),
              std::to_string(kUsersAtTheEnd) + "|" + std::to_string(kUsersAtTheEnd) + "\n");
}

// A test program's own home stays until the store has ended in it: its last
// changes are written, not lost in a folder already gone.
TEST(UserDBManagerShared, ATestProgramsHomeOutlivesTheStore)
{
    const std::string output = model_test::programOutput(
        "env -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_INDEX '" + test_support::selfExe()
        + "' --gtest_also_run_disabled_tests --gtest_filter=UserDBManagerSharedChild.DISABLED_HandsOverItsLastChangesAndEnds 2>&1");
    EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
    EXPECT_EQ(output.find("lost"), std::string::npos) << output;
    EXPECT_EQ(output.find("could not"), std::string::npos) << output;
}

TEST(UserDBManagerShared, AnUnusablePlaceIsSaidOnceAndNotOpenedAtEveryAsk)
{
    for (const char* place : {"folder", "zero", "schema", "read-only schema"}) {
        SCOPED_TRACE(place);
        EXPECT_EQ(test_support::runCaseInChild(
                      "UserDBManagerSharedChild.DISABLED_AnUnusablePlaceIsSaidOnceAndNotOpenedAtEveryAsk",
                      {std::string("VELMORA_STORE_PLACE=") + place}),
                  0);
    }
}

TEST(UserDBManagerShared, OpensInDocumentsAndRetriesAfterAFailure)
{
    EXPECT_EQ(test_support::runCaseInChild("UserDBManagerSharedChild.DISABLED_OpensInDocumentsAndRetriesAfterAFailure"), 0);
}

TEST(UserDBManagerShared, LoggedInUserTakesHisStoredProfile)
{
    EXPECT_EQ(test_support::runCaseInChild("UserDBManagerSharedChild.DISABLED_LoggedInUserTakesHisStoredProfile"), 0);
}

} // namespace
