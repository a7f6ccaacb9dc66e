// The disk writer's count of the main thread's waits for it: a flush there
// that finds its file's copy still on its way is one; a flush with nothing
// on its way, or one on another thread, is none.
#include "platform/DiskWriter.h"
#include "platform/Files.h"
#include "platform/MainLoop.h"

#include "StoreTestSupport.h"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace platform;

TEST(DiskWriter, AFlushIsCountedAsAWaitOnlyOnTheMainThreadAndOnlyWhenItWaits)
{
    storetest::TempDir dir;
    MainLoop::main().bindToCurrentThread();
    auto& writer = DiskWriter::shared();
    const uint64_t before = writer.waitsOnMainThread();
    const auto elsewhere = dir / "elsewhere.bin";
    {
        storetest::HeldDisk disk({elsewhere});
        EXPECT_TRUE(writer.flush(elsewhere));
        EXPECT_EQ(writer.waitsOnMainThread(), before) << "nothing was on its way";
        writer.write(elsewhere, {1, 2, 3});
        ASSERT_TRUE(disk.waitForSyncs(1));
        // Let go once the other thread is seen waiting, so that its wait is
        // the one looked at.
        std::vector<bool> waits;
        writer.setWaitHookForTesting([&](bool counted) {
            waits.push_back(counted);
            disk.release();
        });
        std::thread other([&] { EXPECT_TRUE(writer.flush(elsewhere)); });
        other.join();
        writer.setWaitHookForTesting({});
        EXPECT_EQ(waits, std::vector<bool>{false}) << "the other thread waited, uncounted";
        EXPECT_EQ(writer.waitsOnMainThread(), before) << "another thread's wait";
    }
    const auto here = dir / "here.bin";
    const uint64_t held = writer.waitsOnMainThread();
    storetest::HeldDisk disk({here});
    writer.write(here, {4, 5});
    ASSERT_TRUE(disk.waitForSyncs(1));
    // Let go once the main thread has begun its counted wait.
    std::vector<bool> waits;
    writer.setWaitHookForTesting([&](bool counted) {
        waits.push_back(counted);
        disk.release();
    });
    EXPECT_TRUE(writer.flush(here));
    writer.setWaitHookForTesting({});
    EXPECT_EQ(waits, std::vector<bool>{true});
    EXPECT_EQ(writer.waitsOnMainThread(), held + 1);
    EXPECT_EQ(files::read(here), (std::vector<uint8_t>{4, 5}));
}

// Bytes made by a function (a picture's encoding) are made on the writer's
// thread in their turn, never on the thread that handed them over; a read
// before they are made waits for them, and nothing made is a failed write.
// A profile or an account list handed over with no mode is its user's
// alone, whatever the umask: other local users cannot read a phone number.
TEST(DiskWriter, WhatIsHandedOverWithNoModeIsReadableByItsUserAlone)
{
    storetest::TempDir dir;
    const mode_t umaskBefore = ::umask(0);
    auto& writer = DiskWriter::shared();
    const std::string text = "{\"phone\":\"13800000000\"}";
    writer.write(dir / "account_prious_info", {text.begin(), text.end()});
    writer.writeMade(dir / "more_accountList", [text] { return std::vector<uint8_t>(text.begin(), text.end()); });
    // Each file's own: another case's failed copy counts in a flush of all.
    const bool flushed = writer.flush(dir / "account_prious_info") && writer.flush(dir / "more_accountList");
    ::umask(umaskBefore);
    ASSERT_TRUE(flushed);
    for (const char* name : {"account_prious_info", "more_accountList"}) {
        struct stat st {};
        ASSERT_EQ(::stat((dir / name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    }
}

TEST(DiskWriter, MadeBytesAreMadeOnTheWritersThreadInTheirTurn)
{
    storetest::TempDir dir;
    MainLoop::main().bindToCurrentThread();
    auto& writer = DiskWriter::shared();
    const auto first = dir / "first.bin";
    const auto made = dir / "made.png";
    const auto empty = dir / "empty.png";
    storetest::HeldDisk disk({first});
    writer.write(first, {1});
    ASSERT_TRUE(disk.waitForSyncs(1)); // the writer is held on the first file
    std::atomic<int> makes{0};
    std::atomic<int> makesOnMainThread{0};
    writer.writeMade(made, [&] {
        makes.fetch_add(1);
        if (isMainThread())
            makesOnMainThread.fetch_add(1);
        return std::vector<uint8_t>{7, 8, 9};
    });
    writer.writeMade(empty, [] { return std::vector<uint8_t>(); });
    EXPECT_EQ(makes.load(), 0) << "made in its turn, behind the first file";
    // A read on the main thread waits for the bytes, counted as a wait.
    const uint64_t before = writer.waitsOnMainThread();
    std::vector<bool> waits;
    writer.setWaitHookForTesting([&](bool counted) {
        waits.push_back(counted);
        disk.release();
    });
    EXPECT_EQ(files::read(made), (std::vector<uint8_t>{7, 8, 9}));
    writer.setWaitHookForTesting({});
    EXPECT_EQ(waits, std::vector<bool>{true});
    EXPECT_EQ(writer.waitsOnMainThread(), before + 1);
    EXPECT_TRUE(writer.flush(made));
    EXPECT_EQ(makes.load(), 1);
    EXPECT_EQ(makesOnMainThread.load(), 0);
    EXPECT_FALSE(writer.flush(empty)) << "nothing made";
    EXPECT_FALSE(files::exists(empty));
    EXPECT_EQ(files::read(first), (std::vector<uint8_t>{1}));
}

namespace {

// Holds a copy's done call on the writer's thread until let go, so that a
// test can look at the copy while it is still the one being written. Bounded
// both ways, and let go when it goes, so that a failing test still ends.
class HeldDone {
public:
    ~HeldDone()
    {
        release();
        DiskWriter::shared().flush();
    }
    DiskWriter::Done done()
    {
        return [this](bool written) {
            std::unique_lock lock(m_mutex);
            m_written = written;
            m_entered = true;
            m_changed.notify_all();
            m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_released; });
        };
    }
    bool waitEntered()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return m_entered; });
    }
    bool written()
    {
        std::lock_guard lock(m_mutex);
        return m_written;
    }
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_entered = false;
    bool m_released = false;
    bool m_written = false;
};

} // namespace

// A copy whose making made nothing is never written: until it is dropped,
// after its done call, a read sees what the disk holds, not an empty file.
TEST(DiskWriter, ACopyThatMadeNothingReadsAsWhatTheDiskHolds)
{
    storetest::TempDir dir;
    auto& writer = DiskWriter::shared();
    const auto absent = dir / "absent.png";
    const auto kept = dir / "kept.png";
    const std::vector<uint8_t> old{3, 1, 4};
    ASSERT_TRUE(files::writeAtomic(kept, std::span<const uint8_t>(old)));
    {
        HeldDone held;
        writer.writeMade(absent, [] { return std::vector<uint8_t>(); }, 0644, held.done());
        ASSERT_TRUE(held.waitEntered());
        EXPECT_FALSE(held.written());
        EXPECT_EQ(files::read(absent), std::nullopt) << "nothing was made, nothing is on its way";
        EXPECT_FALSE(files::exists(absent));
        held.release();
        EXPECT_FALSE(writer.flush(absent));
    }
    {
        HeldDone held;
        writer.writeMade(kept, [] { return std::vector<uint8_t>(); }, 0644, held.done());
        ASSERT_TRUE(held.waitEntered());
        EXPECT_FALSE(held.written());
        EXPECT_EQ(files::read(kept), old) << "the disk keeps what it had";
        EXPECT_TRUE(files::exists(kept));
        held.release();
        EXPECT_FALSE(writer.flush(kept));
    }
    EXPECT_FALSE(std::filesystem::exists(absent));
    EXPECT_EQ(files::read(kept), old);
}

// Whatever a make throws, it made nothing: the write fails and the writer's
// thread goes on to the next copy.
TEST(DiskWriterChild, DISABLED_AMakeThatThrowsMadeNothing)
{
    storetest::TempDir dir;
    auto& writer = DiskWriter::shared();
    const auto standard = dir / "standard.png";
    const auto other = dir / "other.png";
    const auto after = dir / "after.bin";
    writer.writeMade(standard, []() -> std::vector<uint8_t> { throw std::runtime_error("no picture"); });
    writer.writeMade(other, []() -> std::vector<uint8_t> { throw 42; });
    writer.write(after, {5});
    EXPECT_FALSE(writer.flush(standard));
    EXPECT_FALSE(writer.flush(other));
    EXPECT_TRUE(writer.flush(after));
    EXPECT_FALSE(files::exists(standard));
    EXPECT_FALSE(files::exists(other));
    EXPECT_EQ(files::read(after), (std::vector<uint8_t>{5}));
}

// In a child: a throw that ended the process would take the other cases
// with it.
TEST(DiskWriter, AMakeThatThrowsAnythingIsAFailedWriteAndTheWriterGoesOn)
{
    EXPECT_EQ(test_support::runCaseInChild("DiskWriterChild.DISABLED_AMakeThatThrowsMadeNothing"), 0);
}

// A file the disk refused once (full) and took at its next write: the
// failure is over. Its flush and the one at exit, over every file, say it is
// written; it is not said at every exit that the saved login, or a picture
// on disk, could not be written. In a child, whose writer has met no failed
// file of the other cases.
TEST(DiskWriterChild, DISABLED_AWriteTakenAfterARefusedOneEndsTheFailure)
{
    storetest::TempDir dir;
    auto& writer = DiskWriter::shared();
    const auto saved = dir / "userInfo.xx";
    files::setWriteFaultForTesting(files::WriteFault::Full, "userInfo.xx");
    writer.write(saved, {1});
    EXPECT_FALSE(writer.flush(saved));
    EXPECT_FALSE(writer.flush()) << "the exit is told of the refused write";
    files::setWriteFaultForTesting(files::WriteFault::None);
    writer.write(saved, {2});
    EXPECT_TRUE(writer.flush(saved));
    EXPECT_TRUE(writer.flush()) << "the exit is told of a failure that is over";
    EXPECT_EQ(files::read(saved), (std::vector<uint8_t>{2}));
}

TEST(DiskWriter, AWriteTakenAfterARefusedOneEndsTheFailure)
{
    EXPECT_EQ(test_support::runCaseInChild("DiskWriterChild.DISABLED_AWriteTakenAfterARefusedOneEndsTheFailure"), 0);
}

// Whether a file exists, or a removal of it goes behind a copy on its way,
// does not hang on that copy's bytes: neither waits for them to be made.
TEST(DiskWriter, ExistsAndRemoveDoNotWaitForBytesStillToBeMade)
{
    storetest::TempDir dir;
    MainLoop::main().bindToCurrentThread();
    auto& writer = DiskWriter::shared();
    const auto first = dir / "first.bin";
    const auto made = dir / "made.png";
    const auto gone = dir / "gone.png";
    storetest::HeldDisk disk({first});
    writer.write(first, {1});
    ASSERT_TRUE(disk.waitForSyncs(1)); // the writer is held on the first file
    std::atomic<int> makes{0};
    writer.writeMade(made, [&] {
        makes.fetch_add(1);
        return std::vector<uint8_t>{7};
    });
    writer.writeMade(gone, [&] {
        makes.fetch_add(1);
        return std::vector<uint8_t>{8};
    });
    const uint64_t before = writer.waitsOnMainThread();
    // A wait lets the disk go, so that a query that waits still ends.
    std::vector<bool> waits;
    writer.setWaitHookForTesting([&](bool counted) {
        waits.push_back(counted);
        disk.release();
    });
    EXPECT_TRUE(files::exists(made));
    EXPECT_TRUE(files::remove(gone));
    EXPECT_FALSE(files::exists(gone));
    writer.setWaitHookForTesting({});
    EXPECT_TRUE(waits.empty()) << waits.size() << " waits";
    EXPECT_EQ(writer.waitsOnMainThread(), before);
    EXPECT_EQ(makes.load(), 0) << "the disk is still held on the first file";
    disk.release();
    EXPECT_TRUE(writer.flush(made));
    EXPECT_TRUE(writer.flush(gone));
    EXPECT_EQ(files::read(made), (std::vector<uint8_t>{7}));
    EXPECT_FALSE(std::filesystem::exists(gone));
    EXPECT_EQ(makes.load(), 1) << "the removal took the place of the copy it followed";
}
