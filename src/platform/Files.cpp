/*
 * Replaces files by writing a temporary neighbour and renaming it into place, reads files whole,
 * and offers the removal, set-aside, clean-up and locking that go with this. A replacement runs
 * through one chain in writeAtomic: folder, temporary file, bytes, mode, sync, close, rename,
 * folder sync; a failure before the rename succeeds unlinks the temporary file and hands back the
 * errno of the step that failed. The reads, exists and remove ask the DiskWriter first and turn to
 * the disk only when it holds nothing for the path, while writeAtomic and setAside act on the disk
 * at once. The scripted fault, the sync hook and the main thread's sync counter are shared by the
 * whole process.
 */
#include "platform/Files.h"

#include "platform/DiskWriter.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/TestHook.h"

#include <algorithm>
#include <atomic>
#include <cctype>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <utility>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::files {
namespace {

// The fault and the name it applies to change together under the mutex, so a writer never pairs a
// new fault with an old name.
struct FaultScript {
    std::mutex mutex;
    WriteFault fault = WriteFault::None;
    std::string fileName;
};

// Never destroyed, as the DiskWriter is not: its thread writes the last
// copies at exit, after the statics made later than its own have gone.
FaultScript& faultScript()
{
    static FaultScript* const script = new FaultScript;
    return *script;
}

WriteFault faultFor(const std::filesystem::path& path)
{
    auto& script = faultScript();
    std::lock_guard lock(script.mutex);
    // Only the last part of the path is compared: a script for "a.json" hits that name in every
    // folder, and an empty name hits every file.
    if (script.fault == WriteFault::None || (!script.fileName.empty() && path.filename() != script.fileName))
        return WriteFault::None;
    return script.fault;
}

// The file's bytes as the device takes them: all, or as the scripted fault cuts them.
bool writeBytes(int fd, std::span<const uint8_t> bytes, WriteFault fault)
{
    switch (fault) {
    case WriteFault::Full:
        errno = ENOSPC;
        return false;
    case WriteFault::HalfWay:
        // Half is rounded down: 5 bytes leave 2 in the file. EIO is set only when those went
        // through, so a real error of the device keeps its own errno.
        if (writeAll(fd, bytes.data(), bytes.size() / 2))
            errno = EIO;
        return false;
    default:
        return writeAll(fd, bytes.data(), bytes.size());
    }
}

// Never destroyed, for the same reason as the fault script.
TestHook<const std::filesystem::path&>& syncHook()
{
    static auto* const instance = new TestHook<const std::filesystem::path&>;
    return *instance;
}

// Relaxed order is enough for this counter, as no other data is published through it.
std::atomic<uint64_t> gSyncsOnMainThread{0};

void runSyncHook(const std::filesystem::path& path)
{
    syncHook()(path);
}

// Calls the hook itself and leaves the counting to syncToDisk; going through countSync here would
// count the same sync twice.
int syncFile(int fd, const std::filesystem::path& path)
{
    runSyncHook(path);
    return syncToDisk(fd);
}

void countSyncOnThisThread()
{
    if (isMainThread())
        gSyncsOnMainThread.fetch_add(1, std::memory_order_relaxed);
}

// A rename is a change of the folder, so without this sync a power cut could undo it although the
// file's own bytes are on disk.
void syncFolder(const std::filesystem::path& folder)
{
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        syncFile(fd, folder);
        ::close(fd);
    }
}

// Read in large blocks: the purchase files and archives read at launch can
// be megabytes, which a stream read a character at a time makes slow.
template <typename Container>
std::optional<Container> readWhole(const std::filesystem::path& path, int* error)
{
    // Takes the errno by value, so callers save it before a close that may overwrite it.
    const auto fail = [error](int why) {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (error)
        *error = 0;
    if (auto handed = DiskWriter::shared().pending(path)) {
        // The outer optional says that a copy is on its way, the inner one whether it has bytes. A
        // removal still waiting therefore reads as a missing file, even while the old one is on
        // disk.
        if (!*handed)
            return fail(ENOENT);
        return Container((*handed)->begin(), (*handed)->end());
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        // st starts zeroed, so after a failed fstat the directory test is false and errno is
        // taken.
        const int why = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(fd);
        return fail(why);
    }
    Container out;
    // The size is only where to start: a file that changes meanwhile is read
    // to its end as it then stands.
    out.resize(S_ISREG(st.st_mode) ? size_t(st.st_size) : 0);
    size_t got = 0;
    for (;;) {
        uint8_t more[4096];
        // While there is room the read goes straight into the result; once that is full, the small
        // buffer looks for more. A file of 10 bytes takes one read of 10 and one of 0, which ends
        // the loop; had it grown by 100, those are appended and the loop goes on.
        const bool spare = got < out.size();
        const ssize_t n = spare ? ::read(fd, out.data() + got, out.size() - got) : ::read(fd, more, sizeof more);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int why = errno;
            ::close(fd);
            return fail(why);
        }
        if (n == 0)
            break;
        if (!spare)
            out.insert(out.end(), more, more + n);
        got += size_t(n);
    }
    ::close(fd);
    // Cuts the zero bytes left at the end when the file shrank after its size was taken.
    out.resize(got);
    return out;
}

} // namespace

bool writeAll(int fd, const uint8_t* data, size_t size)
{
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A write may take only a part: if 4 of 10 bytes went out, the next round starts at the
        // fifth with 6 left.
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void countSync(const std::filesystem::path& path)
{
    runSyncHook(path);
    countSyncOnThisThread();
}

int syncToDisk(int fd, bool dataOnly)
{
    // Counted before the loop, so a sync repeated after a signal still counts once.
    countSyncOnThisThread();
    int result;
    do
        result = dataOnly ? ::fdatasync(fd) : ::fsync(fd);
    while (result != 0 && errno == EINTR);
    return result;
}

uint64_t syncsOnMainThread() { return gSyncsOnMainThread.load(std::memory_order_relaxed); }

void setSyncHookForTesting(std::function<void(const std::filesystem::path&)> hook)
{
    syncHook().set(std::move(hook));
}

bool writeAtomic(const std::filesystem::path& path, std::span<const uint8_t> bytes, unsigned mode)
{
    if (path.empty() || !path.has_filename())
        return false;
    auto folder = path.parent_path();
    if (folder.empty())
        folder = ".";
    if (!createDirectory(folder))
        return false;

    // Asked once for each write, so a script changed meanwhile cannot mix two faults in one file.
    const WriteFault fault = faultFor(path);
    if (fault == WriteFault::ReadOnly) {
        errno = EACCES;
        return false;
    }
    std::string name = ".";
    name += path.filename().string();
    name += ".XXXXXX";
    // The temporary file must lie in the target's folder, because a rename is atomic only within
    // one file system. mkostemp writes the unique letters into this string, which then serves the
    // rename and the unlink.
    std::string temp = (folder / name).string();
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    // The order matters: the mode is set before the sync, and both come before the rename, so the
    // final name never points to content that has not been synced. fchmod is not narrowed by the
    // umask, so the file gets exactly `mode`.
    bool ok = writeBytes(fd, bytes, fault)
        && ::fchmod(fd, static_cast<mode_t>(mode)) == 0
        && syncFile(fd, path) == 0;
    // Saved here because close and unlink may change errno; it is used only when a step failed.
    int error = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        errno = error;
        return false;
    }
    // The new content already stands under its final name, so the outcome of this sync does not
    // change the answer.
    syncFolder(folder);
    return true;
}

bool writeAtomic(const std::filesystem::path& path, std::string_view text, unsigned mode)
{
    return writeAtomic(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), mode);
}

void setWriteFaultForTesting(WriteFault fault, std::string fileName)
{
    auto& script = faultScript();
    std::lock_guard lock(script.mutex);
    script.fault = fault;
    script.fileName = std::move(fileName);
}

WriteFault scriptedWriteFault(const std::filesystem::path& path) { return faultFor(path); }

std::optional<std::vector<uint8_t>> read(const std::filesystem::path& path, int* error)
{
    return readWhole<std::vector<uint8_t>>(path, error);
}

std::optional<std::string> readText(const std::filesystem::path& path)
{
    return readWhole<std::string>(path, nullptr);
}

bool remove(const std::filesystem::path& path)
{
    // A copy still on its way would bring the file back after this: the
    // removal takes its turn behind it, and the file reads as gone at once.
    if (DiskWriter::shared().onItsWay(path)) {
        DiskWriter::shared().remove(path);
        return true;
    }
    std::error_code ec;
    std::filesystem::remove(path, ec);
    // The link itself is looked at, so a dangling link that could not be removed still counts as
    // there.
    return !std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

namespace {

// writeAtomic's copies are ".NAME." and the six letters or digits mkostemp
// gives; `name` (empty: any) is the file they were copies of.
bool isAtomicLeftover(const std::filesystem::directory_entry& entry, const std::string& name)
{
    constexpr size_t kUnique = 6;
    const std::string found = entry.path().filename().string();
    // The shortest match has 8 characters besides the name. For "a.txt", ".a.txt.Ab12Cd" has 13: a
    // dot at 0, the name from 1 to 5, a dot at 6, then the six. The length test comes first, as it
    // keeps the indexes below in range.
    if (found.size() < 1 + kUnique + 1 + (name.empty() ? 1 : name.size()) || found[0] != '.'
        || found[found.size() - kUnique - 1] != '.'
        || !std::all_of(found.end() - std::ptrdiff_t(kUnique), found.end(),
                        [](unsigned char c) { return std::isalnum(c) != 0; }))
        return false;
    if (!name.empty() && found.compare(1, found.size() - kUnique - 2, name) != 0)
        return false;
    std::error_code ec;
    return entry.is_regular_file(ec) && !entry.is_symlink(ec);
}

size_t unlinkLeftovers(const std::vector<std::filesystem::path>& found)
{
    size_t removed = 0;
    for (const auto& leftover : found) {
        if (::unlink(leftover.c_str()) == 0)
            ++removed;
        else
            VLOG_WARN("%s could not be removed", leftover.filename().c_str());
    }
    return removed;
}

} // namespace

void removeAtomicLeftovers(const std::filesystem::path& path)
{
    auto folder = path.parent_path();
    if (folder.empty())
        folder = ".";
    std::error_code ec;
    // Collected first and unlinked after the walk, since removing entries while a folder is being
    // listed makes the listing unreliable.
    std::vector<std::filesystem::path> found;
    const std::string name = path.filename().string();
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (isAtomicLeftover(entry, name))
            found.push_back(entry.path());
    unlinkLeftovers(found);
}

size_t removeAtomicLeftoversBelow(const std::filesystem::path& folder)
{
    std::error_code ec;
    std::vector<std::filesystem::path> found;
    // Links are not followed: what lies outside the folder is not its.
    std::filesystem::recursive_directory_iterator walk(folder, std::filesystem::directory_options::skip_permission_denied,
                                                       ec);
    // An error ends the walk early, but what was found until then is still removed.
    for (const std::filesystem::recursive_directory_iterator end; !ec && walk != end; walk.increment(ec))
        if (isAtomicLeftover(*walk, {}))
            found.push_back(walk->path());
    return unlinkLeftovers(found);
}

bool createDirectory(const std::filesystem::path& path)
{
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    // The folder's presence decides, not the result of the creation, which is also false when the
    // folder was already there.
    return std::filesystem::is_directory(path, ec);
}

bool exists(const std::filesystem::path& path)
{
    // Asks onItsWay rather than pending, so it does not wait for bytes still to be made.
    if (auto handed = DiskWriter::shared().onItsWay(path))
        return *handed;
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

std::optional<std::filesystem::path> setAside(const std::filesystem::path& path, std::string_view suffix,
    const std::function<void(const std::filesystem::path& target)>& beforeRename)
{
    const std::string base = path.string() + "." + std::string(suffix);
    for (int n = 1; n <= 10000; ++n) {
        const std::string target = n == 1 ? base : base + "." + std::to_string(n);
        if (beforeRename) {
            // lstat also sees a dangling link as a taken name.
            struct stat taken {};
            if (::lstat(target.c_str(), &taken) == 0)
                continue;
            // May run more than once: when another process takes the name after the check, the
            // rename fails with EEXIST and the next free name is announced.
            beforeRename(target);
        }
        // No-replace rename, so two processes setting aside at once never
        // overwrite each other's copy.
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
            return std::filesystem::path(target);
        if (errno == EEXIST)
            continue;
        if (errno == EINVAL || errno == ENOSYS) {
            // A file system without no-replace renames: check, then rename.
            struct stat st {};
            if (::lstat(target.c_str(), &st) == 0)
                continue;
            if (::rename(path.c_str(), target.c_str()) == 0)
                return std::filesystem::path(target);
        }
        // Other errors, such as a missing source, would meet every further name too, so the search
        // stops.
        return std::nullopt;
    }
    return std::nullopt;
}

FileLock::FileLock(const std::filesystem::path& path, bool wait)
{
    if (!path.parent_path().empty())
        createDirectory(path.parent_path());
    m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (m_fd < 0)
        return;
    int rc;
    do
        rc = ::flock(m_fd, LOCK_EX | (wait ? 0 : LOCK_NB));
    while (rc != 0 && errno == EINTR);
    // When the lock is busy and `wait` is false, the descriptor stays open with m_held false, so
    // fd() alone does not prove ownership.
    m_held = rc == 0;
}

// The lock file itself stays: if it were unlinked, a newcomer could lock a new file of that name
// while another still holds the old one.
FileLock::~FileLock()
{
    if (m_fd >= 0)
        ::close(m_fd); // also lets the lock go
}

// The lock belongs to the open file, so it passes on without a gap; the source keeps -1 and its
// destructor closes nothing.
FileLock::FileLock(FileLock&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_held(std::exchange(other.m_held, false))
{
}

FileLock& FileLock::operator=(FileLock&& other) noexcept
{
    // Without this test, assigning an object to itself would close its own descriptor and lose the
    // lock. Otherwise the lock held so far is let go before the other is taken over.
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_held = std::exchange(other.m_held, false);
    }
    return *this;
}

} // namespace platform::files
