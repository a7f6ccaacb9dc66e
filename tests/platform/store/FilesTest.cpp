/*
 * Runs the whole-file helpers on real files in a temporary folder: atomic replace, read, remove,
 * folder creation, file modes and moving a file aside. Cases check what the caller is told and
 * also what the folder holds afterwards, counting its entries to catch a temporary file left
 * behind. A write fault, once set, stays in force over later writes, so the cases that set one put
 * it back to None before they check the outcome.
 */
#include "platform/Files.h"

#include "StoreTestSupport.h"

#include <atomic>
#include <cerrno>
#include <sys/stat.h>
#include <thread>

using namespace platform;

namespace {

// Counts direct entries only: a subfolder is one, whatever it holds. A folder that is missing
// throws, which the test framework reports as a failure.
size_t entriesIn(const std::filesystem::path& folder)
{
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder))
        ++n;
    return n;
}

} // namespace

TEST(Files, WriteReadRemoveAndCreateFolders)
{
    storetest::TempDir dir;
    // None of a, b and c exists yet, so the write has to create them all.
    auto file = dir / "a/b/c/data.bin";
    // The zero bytes and 0xFF would show a read that stops at a terminator or treats the content
    // as text: all five bytes must come back.
    const std::vector<uint8_t> bytes = {0, 1, 2, 0xFF, 0};
    ASSERT_TRUE(files::writeAtomic(file, std::span<const uint8_t>(bytes)));
    EXPECT_EQ(files::read(file), bytes);
    EXPECT_TRUE(files::exists(file));

    ASSERT_TRUE(files::writeAtomic(file, std::string_view("replaced")));
    EXPECT_EQ(files::readText(file), "replaced");
    // The replace leaves only the target in the folder, no temporary file.
    EXPECT_EQ(entriesIn(file.parent_path()), 1u);

    EXPECT_TRUE(files::remove(file));
    EXPECT_FALSE(files::exists(file));
    EXPECT_TRUE(files::remove(file)) << "removing a missing file is success";
    EXPECT_FALSE(files::read(file).has_value());
    EXPECT_FALSE(files::readText(dir.path()).has_value()) << "a folder is not a file";

    EXPECT_TRUE(files::createDirectory(dir / "x/y"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "x/y"));
    EXPECT_TRUE(files::createDirectory(dir / "x/y")) << "an existing folder is fine";
}

TEST(Files, EmptyFileIsReadAsEmptyNotMissing)
{
    storetest::TempDir dir;
    // A default string_view has a null data pointer as well as size 0, so the write must cope with
    // both.
    ASSERT_TRUE(files::writeAtomic(dir / "empty", std::string_view()));
    auto read = files::read(dir / "empty");
    ASSERT_TRUE(read.has_value());
    EXPECT_TRUE(read->empty());
}

TEST(Files, AFailedWriteKeepsTheOldContentAndLeavesNoPartialFile)
{
    storetest::TempDir dir;
    auto target = dir / "target";
    // A folder in the target's place makes the final rename fail after the
    // data was written to the temporary file.
    std::filesystem::create_directories(target / "inside");
    EXPECT_FALSE(files::writeAtomic(target, std::string_view("new content")));
    // The one entry is the target folder itself; "inside" lies a level deeper and is not counted.
    EXPECT_EQ(entriesIn(dir.path()), 1u) << "the temporary file must be cleaned up";

    auto file = dir / "kept";
    ASSERT_TRUE(files::writeAtomic(file, std::string_view("old")));
    ::chmod(dir.path().c_str(), 0500); // no new entries in the folder
    // A replace needs a new entry in the folder for its temporary file, so the folder's mode stops
    // it, not the file's. The result is kept and the mode put back before any check, so that the
    // folder can be changed again whatever the outcome.
    bool wrote = files::writeAtomic(file, std::string_view("new"));
    ::chmod(dir.path().c_str(), 0700);
    // Root is not held back by permission bits, so the write may succeed for it and only the entry
    // count can be checked.
    if (::geteuid() != 0) {
        EXPECT_FALSE(wrote);
        EXPECT_EQ(files::readText(file), "old");
    }
    EXPECT_EQ(entriesIn(dir.path()), 2u);
}

TEST(Files, ReadersNeverSeeAHalfWrittenFile)
{
    storetest::TempDir dir;
    auto file = dir / "big";
    const std::string a(1 << 20, 'a');
    // The texts differ in letter and in length (1048576 and 1048583 bytes), so a mix or a cut of
    // them equals neither.
    const std::string b((1 << 20) + 7, 'b');
    ASSERT_TRUE(files::writeAtomic(file, a));

    std::atomic<bool> done{false};
    std::thread writer([&] {
        // Even turns write b and odd ones a, so the first write already changes the content.
        for (int i = 0; i < 40; ++i)
            files::writeAtomic(file, i % 2 ? std::string_view(a) : std::string_view(b));
        done = true;
    });
    int reads = 0;
    // At least ten reads are made even when the writer finishes first.
    while (!done || reads < 10) {
        auto text = files::readText(file);
        ASSERT_TRUE(text.has_value()) << "the target must always exist";
        ASSERT_TRUE(*text == a || *text == b) << "read " << text->size() << " bytes of a mix";
        ++reads;
    }
    writer.join();
}

TEST(Files, ModeIsAppliedToTheNewFile)
{
    storetest::TempDir dir;
    auto file = dir / "secret";
    ASSERT_TRUE(files::writeAtomic(file, std::string_view("x"), 0600));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask drops the file type, which st_mode carries beside the permission bits.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The second write shows that the mode comes from the call and not from the file being
    // replaced.
    ASSERT_TRUE(files::writeAtomic(file, std::string_view("y"), 0644));
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// A device that refuses the write in each of its ways: the caller hears of
// it, with the reason in errno, and the old file is whole, with no temporary
// file left beside it.
TEST(Files, EachWriteFaultFailsTheWriteAndKeepsTheOldFileWhole)
{
    const struct {
        files::WriteFault fault;
        int error;
    } rows[] = {
        {files::WriteFault::ReadOnly, EACCES},
        {files::WriteFault::Full, ENOSPC},
        {files::WriteFault::HalfWay, EIO},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.fault));
        storetest::TempDir dir;
        const auto file = dir / "records";
        const std::string old(4096, 'o');
        ASSERT_TRUE(files::writeAtomic(file, old));
        files::setWriteFaultForTesting(row.fault);
        // Cleared first, so that an error left by an earlier call cannot pass for this write's
        // reason.
        errno = 0;
        const bool wrote = files::writeAtomic(file, std::string(8192, 'n'));
        // Copied at once, as the calls that follow may change errno.
        const int error = errno;
        files::setWriteFaultForTesting(files::WriteFault::None);
        EXPECT_FALSE(wrote);
        EXPECT_EQ(error, row.error);
        EXPECT_EQ(files::readText(file), old);
        EXPECT_EQ(entriesIn(dir.path()), 1u) << "no temporary file is left";
        // The fault gone, the next write goes through.
        EXPECT_TRUE(files::writeAtomic(file, std::string_view("new")));
        EXPECT_EQ(files::readText(file), "new");
    }
}

TEST(Files, AWriteFaultNamingOneFileLeavesTheOthersWritable)
{
    storetest::TempDir dir;
    files::setWriteFaultForTesting(files::WriteFault::Full, "full");
    const bool faulted = files::writeAtomic(dir / "full", std::string_view("x"));
    const bool other = files::writeAtomic(dir / "other", std::string_view("y"));
    files::setWriteFaultForTesting(files::WriteFault::None);
    EXPECT_FALSE(faulted);
    EXPECT_TRUE(other);
    EXPECT_FALSE(files::exists(dir / "full"));
    EXPECT_EQ(files::readText(dir / "other"), "y");
}

// A caller that notes where a file goes before it goes there (the user
// store's salvage names the copy it will read) sees only free names, and the
// file still in place when it is told.
TEST(Files, SetAsideTellsTheFreeNameBeforeTheFileMoves)
{
    storetest::TempDir dir;
    const auto file = dir / "user.db";
    ASSERT_TRUE(files::writeAtomic(file, std::string_view("store")));
    // With this name taken, the next candidate is user.db.corrupt.2.
    ASSERT_TRUE(files::writeAtomic(dir / "user.db.corrupt", std::string_view("earlier")));
    std::vector<std::filesystem::path> told;
    bool inPlaceWhenTold = false;
    const auto aside = files::setAside(file, "corrupt", [&](const std::filesystem::path& target) {
        told.push_back(target);
        // A missing file reads as an empty optional, which does not equal "store", so a move made
        // too early leaves this false.
        inPlaceWhenTold = files::readText(file) == "store";
    });
    ASSERT_TRUE(aside.has_value());
    EXPECT_EQ(*aside, dir / "user.db.corrupt.2");
    EXPECT_EQ(told, std::vector<std::filesystem::path>{dir / "user.db.corrupt.2"}) << "a taken name is passed over";
    EXPECT_TRUE(inPlaceWhenTold);
    EXPECT_EQ(files::readText(dir / "user.db.corrupt"), "earlier");
    EXPECT_EQ(files::readText(*aside), "store");
    EXPECT_FALSE(files::exists(file));
}
