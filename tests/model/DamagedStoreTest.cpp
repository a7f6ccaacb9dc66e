// A store whose pages are damaged: its schema still reads, so it used to stay
// in use and answer wrong (a looped tree gave 94,216 songs of the 5,000
// stored; noise in a few pages gave a few songs as if they were all). At open
// SQLite's quick check finds it; the file is set aside as a file of another
// kind is, and the fresh store holds the users and songs that could be read
// from it in order, up to the first unreadable page, never more than were
// stored. A read that fails part-way is reported as failed.
#include "ModelTestSupport.h"
#include "StoreFolderTest.h"

#include "model/VMUserItem.h"
#include "model/XXMusicObj.h"
#include "model/XXUserDBManager.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "support/DamagedSqlite.h"

#include <gtest/gtest.h>

#include <chrono>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace {

constexpr int kSongs = 5000;
constexpr int kUsers = 20;

std::string songName(int64_t id) { return "song number " + std::to_string(id) + " of the karaoke list"; }

XXMusicObj song(int64_t id)
{
    XXMusicObj song;
    song.songid = id;
    song.name = songName(id);
    song.artist = "artist " + std::to_string(id % 97);
    song.setSongurl("http://songs.example/" + std::to_string(id) + ".mp3");
    song.setMusicurl("http://songs.example/" + std::to_string(id) + ".m4a");
    song.setDat("http://songs.example/" + std::to_string(id) + ".dat");
    return song;
}

// A store of kUsers users and kSongs songs, closed, its journal folded into
// the file.
void writeStore(const std::filesystem::path& file)
{
    auto store = XXUserDBManager::init(file);
    ASSERT_TRUE(store);
    for (int64_t id = 1; id <= kUsers; ++id) {
        VMUserItem user;
        user.ID = id;
        user.setName("user " + std::to_string(id));
        ASSERT_TRUE(store->updateUser(user));
    }
    for (int64_t id = 1; id <= kSongs; ++id)
        ASSERT_TRUE(store->insertSong(song(id)));
}

// Each song read is one stored, in order, each once.
void expectStoredSongs(const std::vector<std::shared_ptr<XXMusicObj>>& songs)
{
    int64_t last = 0;
    for (const auto& s : songs) {
        ASSERT_GT(s->songid, last);
        last = s->songid;
        ASSERT_LE(s->songid, kSongs);
        EXPECT_EQ(s->name, std::optional<std::string>(songName(s->songid)));
    }
}

class DamagedStoreTest : public model_test::StoreFolderTest {
protected:
    DamagedStoreTest() : StoreFolderTest("damaged-stores") {}
};

} // namespace

TEST_F(DamagedStoreTest, ADamagedStoreIsSetAsideAndItsSoundRowsKept)
{
    struct Row {
        const char* why;
        void (*damage)(test_support::SqliteFile& file, const std::vector<uint32_t>& leaves, uint32_t root);
        int atLeast; // songs that must come back: those before the damage
    } rows[] = {
        // The root's last pointer leads back to the root: every read of the
        // table went round until SQLite's depth limit, 94,216 songs.
        {"a tree that loops back to its root",
         [](test_support::SqliteFile& file, const std::vector<uint32_t>&, uint32_t root) { file.loopBackToItself(root); },
         kSongs * 9 / 10},
        // Three leaves in the middle become noise: the read stopped there and
        // what came before was taken as every song.
        {"three leaves of noise in the middle",
         [](test_support::SqliteFile& file, const std::vector<uint32_t>& leaves, uint32_t) {
             for (size_t i = leaves.size() / 2; i < leaves.size() / 2 + 3; ++i)
                 file.scramble(leaves[i], uint32_t(i));
         },
         kSongs / 3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        SetUp();
        writeStore(m_file);
        test_support::SqliteFile file(m_file);
        ASSERT_TRUE(file.valid());
        const auto root = file.rootPage("songs");
        ASSERT_TRUE(root);
        const auto leaves = file.children(*root);
        ASSERT_GT(leaves.size(), 20u) << "the songs fill a tree of two levels";
        row.damage(file, leaves, *root);
        file.save();
        const auto damaged = platform::files::readText(m_file);

        const size_t logged = log().size();
        auto store = XXUserDBManager::init(m_file);
        ASSERT_TRUE(store);
        // The sound rows are copied in beside the asks, after the store opens.
        ASSERT_TRUE(store->waitForSalvage(std::chrono::seconds(60)));
        EXPECT_EQ(platform::files::readText(m_folder / "user.db.corrupt"), damaged) << "set aside as it was";
        // Each row is read once: a salvage that followed the loop round read
        // 94,216 songs and said so.
        const auto reported = model_test::salvageInLog(log().substr(logged));
        ASSERT_TRUE(reported) << log().substr(logged);
        EXPECT_EQ(reported->first, size_t(kUsers));
        EXPECT_LE(reported->second, size_t(kSongs));
        EXPECT_GE(reported->second, size_t(row.atLeast));
        const auto songs = store->allSongs();
        ASSERT_TRUE(songs);
        EXPECT_LE(songs->size(), size_t(kSongs));
        EXPECT_GE(songs->size(), size_t(row.atLeast)) << "the songs before the damage are kept";
        expectStoredSongs(*songs);
        // The users live on pages of their own: all of them are kept.
        for (int64_t id = 1; id <= kUsers; ++id) {
            const auto user = store->findUserById(id);
            ASSERT_TRUE(user) << id;
            EXPECT_EQ(user->name(), "user " + std::to_string(id));
        }
        // The store takes writes again.
        EXPECT_TRUE(store->insertSong(song(kSongs + 1)));
        const auto after = store->allSongs();
        EXPECT_TRUE(after && after->size() == songs->size() + 1);
    }
}

TEST_F(DamagedStoreTest, AReadThatFailsPartWayIsReportedFailed)
{
    writeStore(m_file);
    auto store = XXUserDBManager::init(m_file);
    ASSERT_TRUE(store);
    ASSERT_EQ(store->allSongs()->size(), size_t(kSongs));
    // The disk spoils three leaves while the store is open; another program's
    // write makes the store read its pages from the file again. The file is
    // changed by other programs only: closing any descriptor of it here would
    // drop the store's locks.
    const auto copy = m_folder / "copy.db";
    ASSERT_EQ(std::system(("cp '" + m_file.string() + "' '" + copy.string() + "'").c_str()), 0);
    test_support::SqliteFile file(copy);
    const auto leaves = file.children(*file.rootPage("songs"));
    ASSERT_GT(leaves.size(), 20u);
    for (size_t i = leaves.size() / 2; i < leaves.size() / 2 + 3; ++i)
        file.scramble(leaves[i], uint32_t(i));
    file.save();
    ASSERT_EQ(std::system(("dd status=none conv=notrunc if='" + copy.string() + "' of='" + m_file.string() + "'").c_str()),
              0);
    const std::string write = "sqlite3 '" + m_file.string() + "' \"UPDATE user SET name='x' WHERE id=1\"";
    ASSERT_EQ(std::system(write.c_str()), 0);
    EXPECT_FALSE(store->allSongs()) << "never the songs before the fault as if they were all";
}

// The fresh store's first commit refused (the disk full): the copy out of the
// store set aside never starts, so whoever waits for it must not hear that it
// is over while none of its rows are there.
TEST_F(DamagedStoreTest, TheCopyIsNotOverWhileTheFreshStoreCouldNotBeMade)
{
    writeStore(m_file);
    {
        test_support::SqliteFile file(m_file);
        ASSERT_TRUE(file.valid());
        const auto root = file.rootPage("songs");
        ASSERT_TRUE(root);
        file.loopBackToItself(*root);
        file.save();
    }
    struct Full {
        // The file itself: its tables are only tried at init, and written
        // first by the writer.
        Full() { platform::files::setWriteFaultForTesting(platform::files::WriteFault::Full, "user.db"); }
        ~Full() { platform::files::setWriteFaultForTesting(platform::files::WriteFault::None); }
    } full;
    auto store = XXUserDBManager::init(m_file);
    ASSERT_TRUE(store);
    EXPECT_FALSE(store->waitForSalvage(std::chrono::seconds(1)));
    EXPECT_FALSE(store->findUserById(1)) << "no set-aside row is in the fresh store";
}
