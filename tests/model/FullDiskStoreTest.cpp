// The user store on a real full disk: a small tmpfs of its own, in a mount
// namespace, filled to its last byte. A store opened on it keeps and shows
// every row it holds, keeps a change it cannot write, and writes it once
// space returns; nothing it held is lost.
#include "ModelTestSupport.h"

#include "model/XXMusicObj.h"
#include "model/XXUserDBManager.h"
#include "support/LogCapture.h"
#include "support/FullDisk.h"
#include "support/Numbered.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

using model_test::sqlite3Program;
using test_support::numbered;

namespace {

constexpr int kFullDiskUsers = 200;
constexpr int kFullDiskSongs = 3;

std::shared_ptr<VMUserItem> user(int64_t id, std::string name)
{
    auto item = std::make_shared<VMUserItem>();
    item->ID = id;
    item->setName(std::move(name));
    item->setPhoneNum(2);
    item->sexType = 1;
    return item;
}

} // namespace

// In a child whose $VELMORA_FULL_DISK is a tmpfs of its own.
TEST(FullDiskStoreChild, DISABLED_AStoreOnAFullDiskOpensKeepsItsRowsAndWritesOnceSpaceReturns)
{
    const std::filesystem::path disk = std::getenv("VELMORA_FULL_DISK");
    const auto file = disk / "XXUSERDB" / "user.db";
    test_support::LogCapture log;
    {
        auto store = XXUserDBManager::init(file);
        ASSERT_TRUE(store);
        std::vector<std::shared_ptr<VMUserItem>> users;
        for (int i = 1; i <= kFullDiskUsers; ++i)
            users.push_back(user(i, numbered("u", i)));
        ASSERT_EQ(store->updateUsers(users), size_t(kFullDiskUsers));
        for (int i = 1; i <= kFullDiskSongs; ++i) {
            XXMusicObj song;
            song.songid = i;
            song.name = numbered("song", i);
            ASSERT_TRUE(store->insertSong(song));
        }
        ASSERT_TRUE(store->flush());
    }
    ASSERT_TRUE(test_support::fillTheDisk(disk / "filler"));

    auto store = XXUserDBManager::init(file);
    ASSERT_TRUE(store) << "the store did not open on a full disk:\n" << log.text();
    EXPECT_TRUE(log.contains("open for this process alone (no room on the disk"))
        << "the log does not say why its reads wait:\n" << log.text();
    EXPECT_EQ(store->findUsersByIDArray({1, 100, kFullDiskUsers}).size(), 3u);
    EXPECT_EQ(store->findUserById(kFullDiskUsers)->name(), numbered("u", kFullDiskUsers));
    auto songs = store->allSongs();
    ASSERT_TRUE(songs);
    EXPECT_EQ(songs->size(), size_t(kFullDiskSongs));
    ASSERT_TRUE(store->updateUser(user(kFullDiskUsers + 1, "while full")));
    EXPECT_FALSE(store->flush()) << "a full disk took a write";
    EXPECT_EQ(store->findUserById(kFullDiskUsers + 1)->name(), "while full") << "kept in memory";

    std::filesystem::remove(disk / "filler");
    EXPECT_TRUE(store->flush()) << "the kept change was not written once space returned:\n" << log.text();
    store.reset();
    EXPECT_EQ(sqlite3Program(file, "PRAGMA integrity_check; SELECT count(*), max(id) FROM user; "
                                   "SELECT name FROM user WHERE id = 201; SELECT count(*) FROM songs;"),
        "ok\n201|201\nwhile full\n3\n");
}

TEST(FullDiskStore, AStoreOnAFullDiskOpensKeepsItsRowsAndWritesOnceSpaceReturns)
{
    if (!test_support::mountNamespaceAvailable())
        GTEST_SKIP() << "no mount namespace for a small file system";
    char pattern[] = "/tmp/velmora-full-disk-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string disk = pattern;
    // Room for the store and its log, little more: the filler takes the rest.
    const auto args = test_support::onASmallDisk(
        disk, "1m", "FullDiskStoreChild.DISABLED_AStoreOnAFullDiskOpensKeepsItsRowsAndWritesOnceSpaceReturns");
    EXPECT_EQ(test_support::runProgram(args, {"VELMORA_FULL_DISK=" + disk}), 0);
    std::filesystem::remove_all(disk);
}
