// A big store of another schema (a user table of other columns beside a
// million songs, 400 MB) goes aside once, whole, and a fresh store answers
// at once: the rows read out of the store set aside are copied beside the
// asks, never before them, and a kill part-way neither loses the file set
// aside nor copies a row twice at the next launch.
#include "ModelTestSupport.h"
#include "StoreFolderTest.h"

#include "foundation/SQLiteDatabase.h"
#include "model/XXMusicObj.h"
#include "model/XXUserDBManager.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "support/ChildCase.h"
#include "support/CostBounds.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <functional>
#include <thread>

#include <sys/wait.h>

namespace {

// 1,000,000 songs of 400 bytes: a 400 MB file made by SQLite in one
// statement (about 3 s). The kill case needs no more than a store whose
// salvage is cut by the bound, whatever its size: a tenth of it.
constexpr int kForeignSongs = 1000000;
constexpr uintmax_t kForeignStoreBytes = 400ull * 1000 * 1000;
constexpr int kSmallForeignSongs = 100000;

// What the salvage keeps of such a store: the users' table cannot be read
// as this store reads it, and of the songs the first 20,000, the bound on
// rows (20,000 songs of 400 bytes stay under the bound on bytes).
constexpr size_t kKeptSongs = 20000;

bool makeStoreOfAnotherSchema(const std::filesystem::path& file, int songs, int songUrlBytes = 380)
{
    auto db = SQLiteDatabase::open(file);
    if (!(db && db->executeUpdate("PRAGMA journal_mode=OFF") && db->executeUpdate("PRAGMA synchronous=OFF") &&
          db->executeUpdate("CREATE TABLE user(uid INTEGER PRIMARY KEY, nick TEXT)") &&
          db->executeUpdate("INSERT INTO user VALUES(1, 'nick')") &&
          db->executeUpdate("CREATE TABLE songs(id Integer PRIMARY KEY, name VARCHAR(20), artist VARCHAR(20), "
                            "songurl text, musicurl text, dat text)")))
        return false;
    auto fill = db->prepare("INSERT INTO songs WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n "
                            "WHERE i<?1) SELECT i, 'song', 'artist', printf('%.*c', ?2, 'x'), NULL, NULL FROM n");
    return fill && fill->bindInt64(1, songs) && fill->bindInt64(2, songUrlBytes)
           && fill->step() == SQLiteStatement::Result::Done;
}

size_t setAsideFiles(const std::filesystem::path& folder)
{
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        n += entry.path().filename().string().starts_with("user.db.corrupt") ? 1 : 0;
    return n;
}

// The stores set aside, without the side files SQLite makes beside a store
// of the journal mode WAL that it reads.
size_t setAsideStores(const std::filesystem::path& folder)
{
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const auto name = entry.path().filename().string();
        n += name.starts_with("user.db.corrupt") && !name.ends_with("-wal") && !name.ends_with("-shm") ? 1 : 0;
    }
    return n;
}

// The songs read from the store set aside are its first ones, in order,
// none skipped and none twice.
void expectFirstSongs(XXUserDBManager& store, size_t count)
{
    const auto songs = store.allSongs();
    ASSERT_TRUE(songs);
    ASSERT_EQ(songs->size(), count);
    for (size_t i = 0; i < songs->size(); ++i) {
        ASSERT_EQ((*songs)[i]->songid, int64_t(i + 1));
        ASSERT_EQ((*songs)[i]->name, std::optional<std::string>("song"));
    }
}

void askOnce(XXUserDBManager& store, int n)
{
    VMUserItem user;
    user.ID = 1000 + n;
    user.setName("asked");
    ASSERT_TRUE(store.updateUser(user));
    ASSERT_TRUE(store.findUserById(user.ID));
    (void)store.findSongById(n + 1);
}

class BigForeignStoreTest : public model_test::StoreFolderTest {
protected:
    BigForeignStoreTest() : StoreFolderTest("stores") {}

    void SetUp() override
    {
        StoreFolderTest::SetUp();
        ASSERT_TRUE(platform::files::createDirectory(m_folder));
    }
    // The store opened again after a salvage ended reads nothing more into
    // it, and holds the songs it kept.
    void expectNothingMoreToSalvage()
    {
        const size_t again = log().size();
        auto store = XXUserDBManager::init(m_file);
        ASSERT_TRUE(store);
        ASSERT_TRUE(store->waitForSalvage(std::chrono::seconds(10)));
        EXPECT_FALSE(model_test::salvageInLog(log().substr(again))) << log().substr(again);
        expectFirstSongs(*store, kKeptSongs);
    }
    // The stores are hundreds of megabytes: none is kept past its case.
    void TearDown() override
    {
        StoreFolderTest::TearDown();
        std::filesystem::remove_all(m_folder);
    }
};

// Holds whatever thread but the test's writes a file (the salvage, saying
// how far it got) in its sync, as a slow disk would, until released; lets go
// when it goes, so that no store waits for it at its end.
class DiskHold {
public:
    DiskHold()
        : m_asker(std::this_thread::get_id())
    {
        platform::files::setSyncHookForTesting([this](const std::filesystem::path&) {
            if (std::this_thread::get_id() == m_asker)
                return;
            std::unique_lock lock(m_lock);
            m_held = true;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_released; });
        });
    }
    ~DiskHold()
    {
        release();
        platform::files::setSyncHookForTesting({});
    }
    bool waitUntilHeld(std::chrono::seconds bound)
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, bound, [this] { return m_held; });
    }
    void release()
    {
        std::lock_guard lock(m_lock);
        m_released = true;
        m_changed.notify_all();
    }

private:
    const std::thread::id m_asker;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_held = false;
    bool m_released = false;
};

} // namespace

TEST_F(BigForeignStoreTest, TheAsksAreAnsweredWhileTheStoreSetAsideIsRead)
{
    ASSERT_TRUE(makeStoreOfAnotherSchema(m_file, kForeignSongs));
    const uintmax_t size = std::filesystem::file_size(m_file);
    ASSERT_GE(size, kForeignStoreBytes);

    // What any store of this size costs to open, whatever its tables: its
    // check reads every page (a store of the right shape answered 200 asks
    // in 1.2 s for it).
    const double opening = test_support::threadCpuSeconds();
    ASSERT_TRUE(SQLiteDatabase::open(m_file));
    const double open = test_support::threadCpuSeconds() - opening;

    // The store opened as the first ask opens it, then 200 asks, with the
    // salvage held by its disk from the first time it says how far it got:
    // the asks are answered all the same. Each on this thread, so its CPU
    // time is what the asks cost. Copying every row took 17.5 s of it
    // before the first answer; a copy bounded but made before the asks, all
    // its rows.
    std::unique_ptr<XXUserDBManager> store;
    DiskHold hold;
    const double before = test_support::threadCpuSeconds();
    store = XXUserDBManager::init(m_file);
    ASSERT_TRUE(store);
    for (int n = 0; n < 200; ++n)
        askOnce(*store, n);
    const double cpu = test_support::threadCpuSeconds() - before;
    ::testing::Test::RecordProperty("openCpuMs", int(open * 1000));
    ::testing::Test::RecordProperty("askCpuMs", int(cpu * 1000));
    if (kCostBoundsMeasured) {
        EXPECT_LT(cpu - open, 1.0) << "CPU seconds of the first ask and 199 more, past opening a store of this size";
    }
    ASSERT_TRUE(hold.waitUntilHeld(std::chrono::seconds(30))) << "the salvage was over before the first ask";
    const auto early = store->allSongs();
    ASSERT_TRUE(early);
    EXPECT_LT(early->size(), kKeptSongs) << "the asks were answered only once the salvage had copied its rows";

    // Set aside once and whole before the first answer; the salvage goes on
    // once the disk lets it, and keeps what the bound allows.
    EXPECT_EQ(setAsideFiles(m_folder), 1u);
    EXPECT_EQ(std::filesystem::file_size(m_folder / "user.db.corrupt"), size) << "set aside as it was";
    hold.release();
    ASSERT_TRUE(store->waitForSalvage(std::chrono::seconds(120)));
    expectFirstSongs(*store, kKeptSongs);
    EXPECT_TRUE(store->findUserById(1199)) << "the asks' rows stay";
    EXPECT_FALSE(std::filesystem::exists(m_folder / "user.db.salvaged"));
    EXPECT_FALSE(std::filesystem::exists(m_folder / "user.db.salvaging")) << "nothing left to resume";
    EXPECT_LT(std::filesystem::file_size(m_file), size / 8);

    // Opened again, the fresh store is as it is: nothing more set aside.
    store.reset();
    const size_t reopened = log().size();
    store = XXUserDBManager::init(m_file);
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->waitForSalvage(std::chrono::seconds(10)));
    EXPECT_EQ(setAsideFiles(m_folder), 1u);
    EXPECT_FALSE(model_test::salvageInLog(log().substr(reopened))) << log().substr(reopened);
    EXPECT_TRUE(store->findUserById(1000));
    expectFirstSongs(*store, kKeptSongs);
}

// The launch that met the store of another schema, killed while its
// salvage is part-way: the disk holds the salvage at its third report of
// how far it got, after its third slice of rows is in the fresh store, and
// the parent kills it there. Run only by the case below.
TEST_F(BigForeignStoreTest, DISABLED_SalvagesUntilKilled)
{
    const char* file = std::getenv("VELMORA_FOREIGN_STORE");
    const char* heldAt = std::getenv("VELMORA_SALVAGE_HELD_AT");
    ASSERT_TRUE(file && heldAt);
    const auto asker = std::this_thread::get_id();
    std::mutex lock;
    std::condition_variable changed;
    int syncs = 0;
    bool held = false;
    // Each report syncs its file, then its folder; the store's own syncs
    // (its tables made, its log turned on, by its writer) go through. They
    // are told apart by whole name: the report's file starts as the store's
    // does.
    const std::string storeFile = file;
    const auto ownedByTheStore = [&](const std::string& path) {
        return path == storeFile || path == storeFile + "-journal" || path == storeFile + "-wal" ||
               path == storeFile + "-shm";
    };
    platform::files::setSyncHookForTesting([&](const std::filesystem::path& path) {
        if (std::this_thread::get_id() == asker || ownedByTheStore(path.string()))
            return;
        std::unique_lock locked(lock);
        if (++syncs < 5)
            return;
        held = true;
        changed.notify_all();
        changed.wait(locked, [] { return false; });
    });
    auto store = XXUserDBManager::init(file);
    ASSERT_TRUE(store);
    for (int n = 0; n < 200; ++n)
        askOnce(*store, n);
    std::unique_lock locked(lock);
    ASSERT_TRUE(changed.wait_for(locked, std::chrono::minutes(5), [&] { return held; }))
        << "the salvage was never held";
    std::ofstream(heldAt) << "held\n";
    changed.wait(locked, [] { return false; });
}

namespace {

// Runs a launch on `file` in a child and kills it while its salvage is
// part-way (see the case above).
void launchKilledMidSalvage(const std::filesystem::path& file)
{
    const auto heldAt = file.parent_path() / "held";
    std::filesystem::remove(heldAt);
    // The killed child's own app home is made in the store's folder, which
    // goes with the case: in the temporary folder it stayed after each run.
    const pid_t child = test_support::spawnCaseInChild("BigForeignStoreTest.DISABLED_SalvagesUntilKilled",
        {"VELMORA_FOREIGN_STORE=" + file.string(), "VELMORA_SALVAGE_HELD_AT=" + heldAt.string(),
         "TMPDIR=" + file.parent_path().string()});
    ASSERT_GT(child, 0);
    // A bounded wait for the child to reach the hold, or to end without it.
    int status = 0;
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(heldAt) && !ended && std::chrono::steady_clock::now() < deadline) {
        ended = ::waitpid(child, &status, WNOHANG) == child;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const bool reached = std::filesystem::exists(heldAt);
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    ASSERT_TRUE(reached) << "the launch ended (or ran a minute) without its salvage being part-way";
}

} // namespace

TEST_F(BigForeignStoreTest, AKillMidSalvageNeitherLosesNorRepeatsRows)
{
    ASSERT_TRUE(makeStoreOfAnotherSchema(m_file, kSmallForeignSongs));
    const auto original = platform::files::read(m_file);
    ASSERT_TRUE(original);
    ASSERT_NO_FATAL_FAILURE(launchKilledMidSalvage(m_file));
    ASSERT_TRUE(std::filesystem::exists(m_folder / "user.db.salvaging")) << "killed part-way, with more to read";
    EXPECT_EQ(setAsideFiles(m_folder), 1u);
    EXPECT_EQ(platform::files::read(m_folder / "user.db.corrupt"), original) << "set aside as it was";

    // The next launch takes the salvage up where the report left it and
    // ends it as an unbroken one would have: the first songs, each once,
    // counted once against the bound, and the killed launch's asks kept.
    const size_t relaunched = log().size();
    auto store = XXUserDBManager::init(m_file);
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->waitForSalvage(std::chrono::seconds(120)));
    expectFirstSongs(*store, kKeptSongs);
    const auto reported = model_test::salvageInLog(log().substr(relaunched));
    ASSERT_TRUE(reported) << log().substr(relaunched);
    EXPECT_EQ(reported->first, 0u);
    EXPECT_EQ(reported->second, kKeptSongs);
    for (int n = 0; n < 200; ++n) {
        const auto user = store->findUserById(1000 + n);
        ASSERT_TRUE(user) << 1000 + n;
        EXPECT_EQ(user->name(), "asked");
    }
    EXPECT_EQ(setAsideFiles(m_folder), 1u);
    EXPECT_EQ(platform::files::read(m_folder / "user.db.corrupt"), original) << "still as it was";
    EXPECT_FALSE(std::filesystem::exists(m_folder / "user.db.salvaging"));

    // Once over, it is over.
    store.reset();
    ASSERT_NO_FATAL_FAILURE(expectNothingMoreToSalvage());
}

// A store set aside again before the copy out of an earlier one ended (the
// launch killed part-way, the fresh store then found of another schema at
// the next) leaves two files to read: the rest of the first is read as well
// as the second, so the songs of both are all there, each once.
namespace {

// A launch killed while its salvage of a store of another schema is
// part-way; the fresh store it left, which holds the first songs copied and
// the killed launch's asks, changed by `change` (when given) and then made a
// store of another schema itself (a column of its users renamed), so that
// the next launch sets it aside too.
void setAsideAgainMidSalvage(const std::filesystem::path& file,
                             const std::function<bool(SQLiteDatabase&)>& change = {})
{
    ASSERT_TRUE(makeStoreOfAnotherSchema(file, kSmallForeignSongs));
    ASSERT_NO_FATAL_FAILURE(launchKilledMidSalvage(file));
    ASSERT_TRUE(std::filesystem::exists(file.string() + ".salvaging")) << "killed part-way, with more to read";
    auto db = SQLiteDatabase::open(file);
    ASSERT_TRUE(db);
    if (change) {
        ASSERT_TRUE(change(*db));
    }
    ASSERT_TRUE(db->executeUpdate("ALTER TABLE user RENAME COLUMN phoneNum TO phone"));
}

} // namespace

TEST_F(BigForeignStoreTest, AStoreSetAsideAgainMidSalvageStillReadsTheRestOfTheFirst)
{
    ASSERT_NO_FATAL_FAILURE(setAsideAgainMidSalvage(m_file));

    auto store = XXUserDBManager::init(m_file);
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->waitForSalvage(std::chrono::seconds(120)));
    EXPECT_EQ(setAsideStores(m_folder), 2u);
    // The songs of the second copy are the first ones; the rest of the bound
    // comes from the first copy, from where its copy was cut.
    expectFirstSongs(*store, kKeptSongs);
    EXPECT_FALSE(std::filesystem::exists(m_folder / "user.db.salvaging")) << "both copies read to their end";

    // Nothing is read twice at the next launch.
    store.reset();
    ASSERT_NO_FATAL_FAILURE(expectNothingMoreToSalvage());
}

// The same songs in both stores set aside, under other names in the newer
// one: the one it had copied already (song 1) and one the copy out of the
// older store had not reached when the launch was killed (song 10,000). The
// newer store's names are kept, whichever copy reaches the id first; the
// songs only the older store holds still come from it.
TEST_F(BigForeignStoreTest, ASongInBothStoresSetAsideKeepsTheNewerStoresName)
{
    ASSERT_NO_FATAL_FAILURE(setAsideAgainMidSalvage(m_file, [](SQLiteDatabase& db) {
        return db.executeUpdate("UPDATE songs SET name='renamed' WHERE id=1") &&
               db.executeUpdate("INSERT INTO songs(id, name, artist) VALUES(10000, 'newer', 'newer artist')");
    }));

    auto store = XXUserDBManager::init(m_file);
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->waitForSalvage(std::chrono::seconds(120)));
    EXPECT_EQ(setAsideStores(m_folder), 2u);
    const struct {
        int64_t id;
        const char* name;
        const char* artist;
    } rows[] = {
        {1, "renamed", "artist"},      // copied, then renamed in the newer store
        {10000, "newer", "newer artist"}, // not copied yet when the newer store was set aside
        {9999, "song", "artist"},      // in the older store alone
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        const auto song = store->findSongById(row.id);
        ASSERT_TRUE(song);
        EXPECT_EQ(song->name, std::optional<std::string>(row.name));
        EXPECT_EQ(song->artist, std::optional<std::string>(row.artist));
    }
}

// Rows of a megabyte reach the bound on bytes long before the one on rows:
// 40 songs of 1 MB (40 MB) are copied no further than 16 MB and the row
// that crossed it, the first ones in order; the store itself stays that
// small.
TEST_F(BigForeignStoreTest, AStoreOfMegabyteRowsIsSalvagedNoFurtherThanItsBoundOnBytes)
{
    constexpr int kSongs = 40;
    constexpr int kSongBytes = 1000 * 1000;
    constexpr size_t kBoundBytes = 16u << 20;
    ASSERT_TRUE(makeStoreOfAnotherSchema(m_file, kSongs, kSongBytes));
    ASSERT_GE(std::filesystem::file_size(m_file), uintmax_t(kSongs) * kSongBytes);

    auto store = XXUserDBManager::init(m_file);
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->waitForSalvage(std::chrono::seconds(120)));
    const auto songs = store->allSongs();
    ASSERT_TRUE(songs);
    const size_t kept = songs->size();
    EXPECT_GE(kept, kBoundBytes / kSongBytes) << "the salvage stopped short of its bound";
    EXPECT_LE(kept, kBoundBytes / kSongBytes + 1) << "the salvage copied past its bound on bytes";
    expectFirstSongs(*store, kept);
    store.reset();
    EXPECT_LT(std::filesystem::file_size(m_file), kBoundBytes + 4u * kSongBytes) << "the store's own bytes";
    EXPECT_EQ(setAsideFiles(m_folder), 1u);
}
