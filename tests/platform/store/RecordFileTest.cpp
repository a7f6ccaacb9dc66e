// The record file: changes appended one record at a time and replayed; a
// cut or damaged record found out while every whole one around it still
// reads; a failed append taken back; two processes appending at once, or one
// rewriting while the other appends, under the file's lock without losing one
// record; and a sync heard back on the main loop only once it is done.
#include "platform/Files.h"
#include "platform/MainLoop.h"
#include "platform/RecordFile.h"

#include "support/ChildCase.h"
#include "support/CostBounds.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>

namespace fs = std::filesystem;
using platform::records::Records;

namespace {

std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

class RecordFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() / ("velmora-records-" + std::to_string(::getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override
    {
        platform::files::setWriteFaultForTesting(platform::files::WriteFault::None);
        // Every case's file has the same path: a sync of this one still on
        // its way once the folder is gone fails, and would be heard as the
        // next case's failed sync.
        platform::records::flush();
        fs::remove_all(m_dir);
    }
    fs::path file() const { return m_dir / "list"; }
    std::vector<uint8_t> bytes() const { return platform::files::read(file()).value_or(std::vector<uint8_t>{}); }
    fs::path m_dir;
};

} // namespace

TEST_F(RecordFile, ChangesReplayToTheListAsItStands)
{
    ASSERT_TRUE(platform::records::put(file(), "a", bytesOf("1")));
    ASSERT_TRUE(platform::records::put(file(), "b", bytesOf("2")));
    ASSERT_TRUE(platform::records::put(file(), "a", bytesOf("3")));
    ASSERT_TRUE(platform::records::remove(file(), "b"));
    ASSERT_TRUE(platform::records::change(file(), {{"c", bytesOf("")}, {"d", bytesOf("4")}}, {"d"}));
    const auto replay = platform::records::replay(bytes());
    EXPECT_TRUE(replay.intact);
    EXPECT_EQ(replay.records, (Records{{"a", bytesOf("3")}, {"c", {}}, {"d", bytesOf("4")}}))
        << "removals of one change go before its puts";
    EXPECT_GT(replay.deadBytes, 0u);
    // A rewrite holds only what counts.
    ASSERT_TRUE(platform::records::rewrite(file(), replay.records));
    EXPECT_EQ(platform::records::replay(bytes()).deadBytes, 0u);
    EXPECT_EQ(platform::records::replay(bytes()).records, replay.records);
}

TEST_F(RecordFile, DamageIsFoundAndEveryWholeRecordStillReads)
{
    ASSERT_TRUE(platform::records::put(file(), "first", bytesOf("one")));
    const size_t firstEnd = bytes().size();
    ASSERT_TRUE(platform::records::put(file(), "second", bytesOf("two")));
    const size_t secondEnd = bytes().size();
    ASSERT_TRUE(platform::records::put(file(), "third", bytesOf("three")));
    const auto whole = bytes();

    struct Row {
        const char* why;
        std::vector<uint8_t> (*damage)(std::vector<uint8_t>, size_t firstEnd, size_t secondEnd);
        Records expected;
    };
    const Row rows[] = {
        {"a process killed in the middle of its append: the last record cut",
         [](std::vector<uint8_t> b, size_t, size_t second) { b.resize(second + 7); return b; },
         {{"first", bytesOf("one")}, {"second", bytesOf("two")}}},
        {"a byte of the middle record's value changed: its checksum no longer holds",
         [](std::vector<uint8_t> b, size_t first, size_t second) { b[second - 5] ^= 0x20; (void)first; return b; },
         {{"first", bytesOf("one")}, {"third", bytesOf("three")}}},
        {"garbage between two records: the reader finds the next one",
         [](std::vector<uint8_t> b, size_t first, size_t) {
             const std::string junk = "\x1eVRP\xff\xff\xff\xff junk";
             b.insert(b.begin() + long(first), junk.begin(), junk.end());
             return b;
         },
         {{"first", bytesOf("one")}, {"second", bytesOf("two")}, {"third", bytesOf("three")}}},
        {"a length past the end of the file",
         [](std::vector<uint8_t> b, size_t, size_t) { b[3 + 1 + 4] = 0xff; return b; },
         {{"second", bytesOf("two")}, {"third", bytesOf("three")}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        const auto replay = platform::records::replay(row.damage(whole, firstEnd, secondEnd));
        EXPECT_FALSE(replay.intact);
        EXPECT_EQ(replay.records, row.expected);
    }
    // Another kind of file is no record file; an empty one is.
    EXPECT_FALSE(platform::records::isRecordFile(bytesOf("bplist00")));
    EXPECT_TRUE(platform::records::isRecordFile({}));
}

TEST_F(RecordFile, AFailedAppendLeavesTheFileAsItWas)
{
    ASSERT_TRUE(platform::records::put(file(), "kept", bytesOf("yes")));
    const auto before = bytes();
    for (auto fault : {platform::files::WriteFault::ReadOnly, platform::files::WriteFault::Full,
                       platform::files::WriteFault::HalfWay}) {
        platform::files::setWriteFaultForTesting(fault, "list");
        EXPECT_FALSE(platform::records::put(file(), "lost", bytesOf(std::string(1000, 'x'))));
        EXPECT_EQ(bytes(), before) << "a cut record stayed behind";
    }
    platform::files::setWriteFaultForTesting(platform::files::WriteFault::None);
    ASSERT_TRUE(platform::records::put(file(), "next", bytesOf("ok")));
    EXPECT_TRUE(platform::records::replay(bytes()).intact);
}

// The child: appends VELMORA_RECORDS_COUNT records named after VELMORA_RECORDS_NAME.
TEST(RecordFileChild, DISABLED_Appends)
{
    const char* path = std::getenv("VELMORA_RECORDS_FILE");
    ASSERT_TRUE(path) << "run by RecordFile.TwoProcessesAppendingAtOnceLoseNothing";
    const std::string name = std::getenv("VELMORA_RECORDS_NAME");
    const int count = std::atoi(std::getenv("VELMORA_RECORDS_COUNT"));
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(platform::records::put(path, name + std::to_string(i), bytesOf(std::string(64, 'v'))));
    platform::records::flush();
}

TEST_F(RecordFile, TwoProcessesAppendingAtOnceLoseNothing)
{
    auto run = [&](const char* name) {
        return test_support::runCaseInChild("RecordFileChild.DISABLED_Appends",
                                            {"VELMORA_RECORDS_FILE=" + file().string(),
                                             std::string("VELMORA_RECORDS_NAME=") + name,
                                             "VELMORA_RECORDS_COUNT=300"});
    };
    auto other = std::async(std::launch::async, run, "b");
    EXPECT_EQ(run("a"), 0);
    EXPECT_EQ(other.get(), 0);
    const auto replay = platform::records::replay(bytes());
    EXPECT_TRUE(replay.intact);
    EXPECT_EQ(replay.records.size(), 600u);
}

// The child: rewrites the file as compaction does (read, replay, write back
// what stands), each time under the file's lock, until VELMORA_RECORDS_STOP
// exists (at most VELMORA_RECORDS_COUNT times); VELMORA_RECORDS_STARTED made
// after the first.
TEST(RecordFileChild, DISABLED_Rewrites)
{
    const char* path = std::getenv("VELMORA_RECORDS_FILE");
    ASSERT_TRUE(path) << "run by RecordFile.ARewriteInAnotherProcessLosesNoAppend";
    const fs::path stop = std::getenv("VELMORA_RECORDS_STOP");
    const int count = std::atoi(std::getenv("VELMORA_RECORDS_COUNT"));
    for (int i = 0; i < count && !fs::exists(stop); ++i) {
        const bool ok = platform::records::withLock(path, [](const platform::records::Locked& file) {
            const auto bytes = file.read();
            return file.rewrite(platform::records::replay(bytes.value_or(std::vector<uint8_t>{})).records);
        });
        ASSERT_TRUE(ok);
        if (i == 0) {
            ASSERT_TRUE(platform::files::writeAtomic(std::getenv("VELMORA_RECORDS_STARTED"), std::string_view("1")));
        }
    }
}

// One process compacts the file over and over while another appends: a
// rewrite that read the file before an append and replaced it after would
// drop that append.
TEST_F(RecordFile, ARewriteInAnotherProcessLosesNoAppend)
{
    ASSERT_TRUE(platform::records::put(file(), "seed", bytesOf("s")));
    const fs::path stop = m_dir / "stop";
    const fs::path started = m_dir / "started";
    auto rewriter = std::async(std::launch::async, [&] {
        return test_support::runCaseInChild("RecordFileChild.DISABLED_Rewrites",
                                            {"VELMORA_RECORDS_FILE=" + file().string(),
                                             "VELMORA_RECORDS_STOP=" + stop.string(),
                                             "VELMORA_RECORDS_STARTED=" + started.string(), "VELMORA_RECORDS_COUNT=2000"});
    });
    // The appends start once the rewrites have.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(started) && std::chrono::steady_clock::now() < deadline
           && rewriter.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
    }
    EXPECT_TRUE(fs::exists(started));
    // Unlocked, a third of the appends were lost: a few hundred are plenty,
    // and each waits its turn behind a rewrite and its sync.
    constexpr int kAppends = 400;
    for (int i = 0; i < kAppends; ++i)
        ASSERT_TRUE(platform::records::put(file(), "a" + std::to_string(i), bytesOf(std::string(64, 'v'))));
    ASSERT_TRUE(platform::files::writeAtomic(stop, std::string_view("stop")));
    EXPECT_EQ(rewriter.get(), 0);
    const auto replay = platform::records::replay(bytes());
    EXPECT_TRUE(replay.intact);
    EXPECT_EQ(replay.records.size(), size_t(kAppends) + 1) << "appends lost to a rewrite";
}

// The child: a launch's sweep of the copies rewrites left behind.
TEST(RecordFileChild, DISABLED_SweepsLeftovers)
{
    const char* path = std::getenv("VELMORA_RECORDS_FILE");
    ASSERT_TRUE(path) << "run by RecordFile.ALaunchsSweepLeavesTheCopyOfARewriteUnderWay";
    platform::records::removeLeftovers(path);
}

namespace {

// The copies of the file that a rewrite has made and not yet renamed
// (".NAME." and six letters; the lock file is ".NAME.lock").
std::vector<fs::path> copiesBeside(const fs::path& file)
{
    const std::string prefix = "." + file.filename().string() + ".";
    std::vector<fs::path> copies;
    for (const auto& entry : fs::directory_iterator(file.parent_path())) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(prefix) && name.size() == prefix.size() + 6)
            copies.push_back(entry.path());
    }
    return copies;
}

// Whether some process waits for the flock on this file, as /proc/locks
// lists a waiter ("->") with the file's device and inode.
bool someoneWaitsForTheLock(const fs::path& lock)
{
    struct stat st {};
    if (::stat(lock.c_str(), &st) != 0)
        return false;
    char inode[64];
    std::snprintf(inode, sizeof inode, ":%02x:%lu ", unsigned(minor(st.st_dev)), static_cast<unsigned long>(st.st_ino));
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);)
        if (line.find("-> FLOCK") != std::string::npos && line.find(inode) != std::string::npos)
            return true;
    return false;
}

} // namespace

// A compaction held at its sync while another process launches and sweeps:
// the sweep waits for the file's lock, so the copy being written stays and
// the rewrite lands; unlocked, the sweep took the copy from under it.
TEST_F(RecordFile, ALaunchsSweepLeavesTheCopyOfARewriteUnderWay)
{
    ASSERT_TRUE(std::ifstream("/proc/locks")) << "the kernel's list of locks is not readable here";
    ASSERT_TRUE(platform::records::put(file(), "old", bytesOf("o")));
    platform::records::flush();
    std::promise<void> held;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    platform::files::setSyncHookForTesting([&, target = file(), once = std::make_shared<std::once_flag>()](const fs::path& p) {
        if (p == target)
            std::call_once(*once, [&] {
                held.set_value();
                released.wait();
            });
    });
    auto rewrite = std::async(std::launch::async,
                              [&] { return platform::records::rewrite(file(), {{"new", bytesOf("n")}}); });
    // Whichever way the case ends, the rewrite is let go before its future
    // waits for it, and the hook goes with the case.
    bool letGo = false;
    const auto letGoOf = [&] {
        if (!std::exchange(letGo, true))
            release.set_value();
    };
    struct AtEnd {
        std::function<void()> run;
        ~AtEnd()
        {
            run();
            platform::files::setSyncHookForTesting(nullptr);
        }
    } atEnd{letGoOf};
    const bool wasHeld = held.get_future().wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    ASSERT_TRUE(wasHeld) << "the rewrite never reached its sync";
    EXPECT_EQ(copiesBeside(file()).size(), 1u);

    auto launch = std::async(std::launch::async, [&] {
        return test_support::runCaseInChild("RecordFileChild.DISABLED_SweepsLeftovers",
                                            {"VELMORA_RECORDS_FILE=" + file().string()});
    });
    // Until the launch either waits for the lock or has swept without it;
    // bounded well inside the case's own limit.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!someoneWaitsForTheLock(platform::records::lockPathFor(file()))
           && launch.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready
           && std::chrono::steady_clock::now() < deadline) {
    }
    EXPECT_EQ(copiesBeside(file()).size(), 1u) << "the sweep took the copy of a rewrite under way";
    letGoOf();
    EXPECT_TRUE(rewrite.get());
    EXPECT_EQ(launch.get(), 0);

    const auto replay = platform::records::replay(bytes());
    EXPECT_TRUE(replay.intact);
    EXPECT_EQ(replay.records, (Records{{"new", bytesOf("n")}}));
    EXPECT_TRUE(copiesBeside(file()).empty());
}

// Whoever must know a change is on disk hears it on the main loop, after the
// sync and never before it; a failed sync is heard as such.
TEST_F(RecordFile, ASyncIsHeardOnTheMainLoopOnceItIsDone)
{
    struct Row {
        const char* name;
        bool syncWorks;
    };
    const Row rows[] = {{"synced", true}, {"the sync failed", false}};
    auto& loop = platform::MainLoop::main();
    loop.bindToCurrentThread();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::promise<bool> release;
        std::shared_future<bool> released = release.get_future().share();
        platform::records::setSyncHookForTesting([released](const fs::path&) {
            return released.wait_for(std::chrono::seconds(30)) == std::future_status::ready && released.get();
        });
        ASSERT_TRUE(platform::records::put(file(), row.name, bytesOf("v")));
        std::optional<bool> heard;
        platform::records::whenSynced({file()}, [&](bool ok) {
            EXPECT_TRUE(platform::MainLoop::main().isMainThread());
            heard = ok;
        });
        // Held back: nothing heard, however long the loop runs.
        EXPECT_FALSE(loop.runUntil([&] { return heard.has_value(); }, std::chrono::milliseconds(100)));
        release.set_value(row.syncWorks);
        ASSERT_TRUE(loop.runUntil([&] { return heard.has_value(); }, std::chrono::seconds(30)));
        EXPECT_EQ(*heard, row.syncWorks);
    }
    platform::records::setSyncHookForTesting({});
    // With nothing appended since, the answer comes at once: the last sync
    // failed, so what was appended before it may still be lost; once the
    // file syncs again, it holds.
    const auto ask = [&] {
        std::optional<bool> heard;
        platform::records::whenSynced({file()}, [&](bool ok) { heard = ok; });
        EXPECT_TRUE(loop.runUntil([&] { return heard.has_value(); }, std::chrono::seconds(30)));
        return heard.value_or(false);
    };
    EXPECT_FALSE(ask());
    ASSERT_TRUE(platform::records::put(file(), "again", bytesOf("v")));
    EXPECT_TRUE(ask());
    EXPECT_TRUE(ask());
}

namespace {

double cpuSecondsToReplay(const std::vector<uint8_t>& bytes, platform::records::Replay& out)
{
    const double start = test_support::threadCpuSeconds();
    out = platform::records::replay(bytes);
    return test_support::threadCpuSeconds() - start;
}

} // namespace

// A damaged file is read in time linear in its size, whatever its shape: here
// a record header every 12 bytes, each naming a value that runs to the end of
// the file with a wrong checksum, so that checking every one of them would
// read the rest of the file again at each. Measured in CPU time against an
// intact file of the same size read in the same run, with a wide margin.
TEST_F(RecordFile, ADamagedFileShapedToBeCheckedOverAndOverReadsInLinearTime)
{
    SKIP_COST_BOUNDS_UNDER_THREAD_SANITIZER();
    constexpr size_t kSize = 128 * 1024;
    std::vector<uint8_t> intact;
    for (int i = 0; intact.size() < kSize; ++i) {
        const Records one = {{"key" + std::to_string(i), std::vector<uint8_t>(4000, uint8_t('v'))}};
        ASSERT_TRUE(platform::records::rewrite(file(), one));
        const auto record = bytes();
        intact.insert(intact.end(), record.begin(), record.end());
    }
    std::vector<uint8_t> shaped;
    while (shaped.size() + 12 <= intact.size()) {
        const uint32_t valueSize = uint32_t(intact.size() - shaped.size() - 12 - 4);
        shaped.insert(shaped.end(), {0x1e, 'V', 'R', 'P', 0, 0, 0, 0});
        for (int b = 0; b < 4; ++b)
            shaped.push_back(uint8_t(valueSize >> (8 * b)));
    }
    shaped.resize(intact.size(), 0);

    platform::records::Replay reference, damaged;
    const double intactSeconds = cpuSecondsToReplay(intact, reference);
    const double damagedSeconds = cpuSecondsToReplay(shaped, damaged);
    EXPECT_TRUE(reference.intact);
    EXPECT_FALSE(damaged.intact);
    EXPECT_TRUE(damaged.records.empty());
    EXPECT_LT(damagedSeconds, 25 * intactSeconds + 0.05)
        << "intact " << intactSeconds << " s, damaged " << damagedSeconds << " s";
}
