// File helpers for the app home: whole-file reads and an atomic replace that
// never leaves a half-written file under the final name (a crash keeps either
// the old content or the new one). Plain functions; safe from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::files {

// Writes every byte to an open descriptor, going on after an interrupted
// write; false on the first error.
bool writeAll(int fd, const uint8_t* data, size_t size);

// Writes to a temporary file beside the target, flushes it to disk, then
// renames it over the target; false when any step failed (the old file, if
// any, is then as it was, and errno says why). The new file gets `mode` (owner-only files pass
// 0600; the temporary file is created 0600, so a secret is never readable by
// others, not even for a moment). Creates missing parent folders.
bool writeAtomic(const std::filesystem::path& path, std::span<const uint8_t> bytes, unsigned mode = 0644);
bool writeAtomic(const std::filesystem::path& path, std::string_view text, unsigned mode = 0644);

// Tests: how writeAtomic fails from now on, as a device does when the folder
// is read-only (the temporary file cannot be made: EACCES), when the disk is
// full (the first write: ENOSPC), or when the write stops half-way (half the
// bytes written, then EIO). Only files named `fileName` when it is given,
// every file otherwise; None ends it. SQLite's writes fail with it too.
enum class WriteFault { None, ReadOnly, Full, HalfWay };
void setWriteFaultForTesting(WriteFault fault, std::string fileName = {});
// The fault scripted for a write of that file (None unless a test set one),
// for the other writers of this layer.
WriteFault scriptedWriteFault(const std::filesystem::path& path);

// Flushes an open file (or folder) to the disk: fsync, or fdatasync when
// only its data must reach the disk; 0, or -1 with errno. Every writer of the
// app syncs through here, so that what a sync costs and where it runs is
// seen in one place. A sync can take a disk's whole queue (half a second
// once on a phone's flash), so it belongs on a writer's own thread: one made
// on the main thread is counted as the fault it is.
int syncToDisk(int fd, bool dataOnly = false);
// How many syncs ran on the main thread since the process started.
uint64_t syncsOnMainThread();
// For a sync that a library's own file layer makes (SQLite's): counts it as
// syncToDisk counts its own and calls the tests' sync hook with the file's
// path, on the thread about to sync, as writeAtomic's syncs do.
void countSync(const std::filesystem::path& path);

// Tests: each sync writeAtomic makes (of the file, then of its folder), and
// each one counted by countSync, first calls `hook` on the thread that syncs, as a slow disk would hold it; an
// empty hook ends it.
void setSyncHookForTesting(std::function<void(const std::filesystem::path&)> hook);

// A file handed to the DiskWriter reads (and exists) as it was handed over
// until that copy is on disk. A caller that asks (error) is told the errno of
// a failure, 0 after a whole read.
std::optional<std::vector<uint8_t>> read(const std::filesystem::path& path, int* error = nullptr);
std::optional<std::string> readText(const std::filesystem::path& path);

// True when the file is gone afterwards (also when it never existed); while
// the DiskWriter holds a copy of it, the removal is handed to it in its turn
// and the file reads as gone at once.
bool remove(const std::filesystem::path& path);

// Removes the temporary copies that writeAtomic of `path` leaves beside it
// when its process is killed before the rename. Only for a file whose atomic
// writes are all made under a lock the caller holds: a copy being written
// would be taken from under its writer.
void removeAtomicLeftovers(const std::filesystem::path& path);
// The same for every file below `folder`, at any depth (links not
// followed); how many were removed. Only while no process writes there: the
// app's home once this process holds it, before its first write.
size_t removeAtomicLeftoversBelow(const std::filesystem::path& folder);
// Creates the folder with its parents; true when it exists afterwards.
bool createDirectory(const std::filesystem::path& path);
bool exists(const std::filesystem::path& path);

// Moves a file that could not be read out of the way without ever replacing an
// earlier copy: to "NAME.SUFFIX", else "NAME.SUFFIX.2", "NAME.SUFFIX.3", ...
// A symbolic link is moved itself, never followed. Returns the new name, or
// nothing when the file could not be moved (it is then left as it was).
// `beforeRename`, when given, is called with each free name just before the
// file is moved to it (a name already taken is passed over first), for a
// caller that must note where the file goes before it goes there.
std::optional<std::filesystem::path> setAside(const std::filesystem::path& path, std::string_view suffix = "corrupt",
    const std::function<void(const std::filesystem::path& target)>& beforeRename = {});

// An advisory lock (flock) on a lock file, created when missing, held from
// construction until destruction: for files more than one process may change
// (read, change and write back under it, re-reading first), and for the app
// home, which one process owns. Not for threads of one process: a second lock
// on the same file from the same process blocks (each object opens the file
// anew). `wait` false: held() tells whether it was free.
class FileLock {
public:
    explicit FileLock(const std::filesystem::path& path, bool wait = true);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;

    bool held() const { return m_held; }
    // The open lock file (-1 when it could not be opened).
    int fd() const { return m_fd; }

private:
    int m_fd = -1;
    bool m_held = false;
};

} // namespace platform::files
