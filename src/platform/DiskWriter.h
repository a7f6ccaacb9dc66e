// The one thread of the app that writes its small whole files (settings,
// secrets, saved login, archives): a caller hands over the new bytes and goes
// on, because a sync of the disk can hold its caller for half a second. Each
// file is replaced atomically (files::writeAtomic), so a killed process leaves
// the old content or the new one. Copies are written in the order they were
// handed over; a newer copy of a file that is still waiting replaces it, so a
// burst of changes costs one write, and no older copy is written after it.
// Until its copy is on disk, files::read and files::exists answer with what
// was handed over, so a read right after a write sees it on every thread.
// Any thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <sys/types.h>
#include <vector>

namespace platform {

class DiskWriter {
public:
    // Lives as long as the process: the settings and stores that hand it
    // their files flush from their own destructors at exit.
    static DiskWriter& shared();

    DiskWriter(const DiskWriter&) = delete;
    DiskWriter& operator=(const DiskWriter&) = delete;

    // Called on the writer's thread once the copy is written (true) or failed
    // (false), never for a copy a newer one replaced; it must not flush. An
    // owner with a done call logs its own failures; the writer logs the
    // others, once a file until it is written again.
    using Done = std::function<void(bool written)>;

    // What the app writes is its user's own (a profile, an account list, a
    // picture of a screen): readable by that user alone unless asked.
    static constexpr unsigned kPrivate = 0600;

    // Hands over the whole new content of `path`, made with `mode`.
    void write(const std::filesystem::path& path, std::vector<uint8_t> bytes, unsigned mode = kPrivate, Done done = {});
    // Hands over content that `make` makes on the writer's thread, in its
    // turn among the writes: for bytes whose making (an encoding of a big
    // picture) would hold the caller as long as the write. No bytes made is
    // a failed write. Until they are made, a read of `path` waits for them.
    using Make = std::function<std::vector<uint8_t>()>;
    void writeMade(const std::filesystem::path& path, Make make, unsigned mode = kPrivate, Done done = {});
    // Removes `path`, in its turn among the writes.
    void remove(const std::filesystem::path& path, Done done = {});

    // Waits until every copy of `path` handed over so far is written (every
    // file when empty), the done calls included; true when none failed.
    bool flush(const std::filesystem::path& path = {});
    // How many flushes on the main thread found a copy still on its way and
    // waited for it: each holds the screens for as long as the disk takes,
    // as a sync on the main thread does.
    uint64_t waitsOnMainThread() const;

    // Called on a flushing thread as it begins to wait for a copy on its way,
    // under the writer's lock (it must not call the writer), with whether the
    // wait is counted as the main thread's: a test lets its held disk go from
    // here, once the wait it looks for has begun. Empty removes it.
    using WaitHook = std::function<void(bool countedOnMainThread)>;
    void setWaitHookForTesting(WaitHook hook);

    // What was handed over for `path` and is not yet on disk: the bytes, or
    // an empty optional for a removal; nothing when no copy is on its way.
    // Bytes still to be made are waited for.
    std::optional<std::optional<std::vector<uint8_t>>> pending(const std::filesystem::path& path);
    // Whether a copy of `path` is on its way: true for a write, false for a
    // removal, nothing when none is. It never waits for bytes still to be
    // made: only a read needs them, and a picture's encoding is the very
    // hold a made copy keeps off its caller.
    std::optional<bool> onItsWay(const std::filesystem::path& path);

private:
    DiskWriter();
    ~DiskWriter() = default;

    struct Copy {
        std::filesystem::path path;
        std::optional<std::vector<uint8_t>> bytes; // empty: remove the file
        unsigned mode = kPrivate;
        Done done;
        Make make;                                 // set: the bytes are still to be made
        bool madeNothing = false;                  // made and empty: a failed write, not on its way
    };

    void hand(Copy copy);
    // Writes the first waiting copy with the lock let go meanwhile.
    void writeNext(std::unique_lock<std::mutex>& lock);
    bool busyWith(const std::filesystem::path& path) const;
    // The newest copy of `path` on its way, or null.
    const Copy* newest(const std::filesystem::path& path) const;
    // Counts and tells a flushing thread's wait as it begins.
    void beginWait();

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<Copy> m_waiting;
    std::optional<Copy> m_writing;    // taken by the thread, with its bytes, until its done call returns
    std::set<std::filesystem::path> m_failed;    // files whose last write failed
    std::set<std::filesystem::path> m_logged;    // failures logged, until a write succeeds
    const pid_t m_ownerPid;           // the process its thread runs in
    pid_t m_forkedPid = 0;            // a forked child writing its own copies
    bool m_started = false;           // the thread, started with the first copy
    uint64_t m_mainThreadWaits = 0;
    WaitHook m_waitHook;
};

} // namespace platform
