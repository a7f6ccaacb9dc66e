// A file of keyed records changed one record at a time: a change is appended
// (a key with its bytes, or the key's removal), so it costs the same however
// many records the file holds, and a reader replays the file to get the
// records as they stand. For files that hold money (pending receipts) and
// must stay cheap to change with thousands of entries pending.
//
// Every read and change is made while holding an advisory lock (flock) on a
// companion lock file beside it (".NAME.lock"), so processes sharing the file
// never lose each other's changes; a change needs no re-read, since an append
// keeps whatever others appended. An append reaches the disk through a flush
// of its own thread: the caller never waits for a disk sync (a process killed
// after the append returned has its change in the file; a whole rewrite, as
// compaction does, syncs before it returns).
//
// Each record starts with a marker and ends with a checksum: a record cut
// short (a process killed mid-append) or damaged makes the file read as not
// intact, and the reader still finds every whole record after it (the work
// spent on damaged ones is bounded, so a read stays linear in the file's
// size whatever its bytes; a file shaped to use that up may leave records
// after it unread, still on disk). A failed
// append takes back what it wrote. Not for files read or written often as a
// whole (use files::writeAtomic). Any thread; each call takes the lock itself
// (calls do not nest).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace platform::records {

using Records = std::map<std::string, std::vector<uint8_t>>;

struct Replay {
    Records records;
    // False when some bytes were not whole records (cut or damaged).
    bool intact = true;
    // The bytes of records that no longer count (replaced or removed).
    size_t deadBytes = 0;
    // The keys whose last whole record is their removal.
    std::set<std::string> removed;
    // Where the bytes that are not whole records lie (offset, length).
    std::vector<std::pair<size_t, size_t>> notWhole;
};

// Whether the bytes start as a record file (an empty file does too).
bool isRecordFile(std::span<const uint8_t> bytes);
Replay replay(std::span<const uint8_t> bytes);

// The file's bytes as they stand, read under the lock; nothing when absent
// or unreadable.
std::optional<std::vector<uint8_t>> readLocked(const std::filesystem::path& path);

// One change appended; false when it could not be written (the file is then
// as it was).
bool put(const std::filesystem::path& path, const std::string& key, std::span<const uint8_t> bytes);
bool remove(const std::filesystem::path& path, const std::string& key);
// Several changes in one append (one write, one flush): removals first.
bool change(const std::filesystem::path& path, const Records& puts, const std::vector<std::string>& removals);

// The file replaced whole by these records (atomically, synced).
bool rewrite(const std::filesystem::path& path, const Records& records);

// Runs `step` holding the file's lock: for a read, decide, write sequence
// (a migration from an older form). The step must not call the functions
// above for the same file; it gets the ones that assume the lock.
struct Locked {
    const std::filesystem::path& path;
    std::optional<std::vector<uint8_t>> read() const;
    // Whether the file is in the record form, from its first bytes only;
    // nothing when it is absent.
    std::optional<bool> inRecordForm() const;
    bool append(const Records& puts, const std::vector<std::string>& removals) const;
    bool rewrite(const Records& records) const;
};
template <typename Step>
auto withLock(const std::filesystem::path& path, Step&& step);

// Removes, under the file's lock, the copies a rewrite killed before its
// rename left beside the file: nothing else ever removes them.
void removeLeftovers(const std::filesystem::path& path);

// Waits until every append made so far is on disk.
void flush();

// Runs `done` on the main loop once every append made so far is synced:
// true when each sync of these files since then worked (false says the
// bytes may not be on disk: write them again). Never waits itself.
void whenSynced(std::vector<std::filesystem::path> paths, std::function<void(bool)> done);

// Tests: each sync of an appended file first goes through `hook` (on the
// flushing thread), which may hold it back or fail it (false); an empty
// hook ends it.
void setSyncHookForTesting(std::function<bool(const std::filesystem::path&)> hook);

std::filesystem::path lockPathFor(const std::filesystem::path& path);

} // namespace platform::records

#include "platform/Files.h"

template <typename Step>
auto platform::records::withLock(const std::filesystem::path& path, Step&& step)
{
    files::FileLock lock(lockPathFor(path));
    return step(Locked{path});
}
