// The user store's write-behind: changes handed over are kept in memory (the
// pending overlay, which reads put over what the file holds) and written in
// the order given by a thread of its own, many to a transaction (a pass). A
// pass the disk refuses (full, an I/O error) leaves its changes pending, in
// front of later ones; they are tried again after a pause that doubles from
// 1 s to 30 s, or at once by a flush. A row the file refuses for its values is
// dropped and reported by the next flush. The first pass makes what the store
// lacks (its tables, its log), then tells the store it is open.
//
// Threads: any thread hands over and flushes. The overlay's users are under
// its own lock; its songs change only with the readers' lock (the store's,
// handed in) held too, so a read that holds that lock reads them directly, and
// a pass takes what it wrote out of the overlay with both held: a read never
// sees a change in neither place. The writer's connection is the thread's,
// and the salvage's under its lock. Not for reading: the store's queries
// have a connection of their own, but for a store opened alone, whose reads
// borrow this one under connectionLock().
#pragma once

#include "model/XXUserDBRows.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class SQLiteDatabase;

class XXUserDBWriter {
public:
    // What the first pass must write before any change.
    struct Opening {
        bool tablesToMake = false;
        bool logToTurnOn = false;
    };
    // Run on the writer's thread once the tables are there, before any
    // change is written, with the writer's connection and its lock (not
    // held). The failure's text when the store cannot read them yet: the
    // open pass is then refused and tried again as a write is.
    using Opened = std::function<std::optional<std::string>(SQLiteDatabase& db, std::mutex& writeLock)>;

    // Prepares the writer's statements on `db` (when its tables are there);
    // null when they do not compile. Starts no thread: start() does.
    static std::unique_ptr<XXUserDBWriter> make(std::unique_ptr<SQLiteDatabase> db, std::mutex& readLock,
        Opening opening, Opened opened);
    ~XXUserDBWriter();
    XXUserDBWriter(const XXUserDBWriter&) = delete;
    XXUserDBWriter& operator=(const XXUserDBWriter&) = delete;

    void start();

    // The writer's connection and its lock, for the store's reads when the
    // file was opened for one connection alone. Lives until the writer ends.
    SQLiteDatabase& connection() { return *m_db; }
    std::mutex& connectionLock() { return m_writeLock; }

    // Hands the users' given values over, in order; reads see them at once.
    void queueUsers(std::vector<std::pair<int64_t, userdb::UserRow>> rows);
    // With the readers' lock held: a song given, and its whole row as the
    // song rules made it of what reads saw.
    void queueSongLocked(const XXMusicObj& given, XXMusicObj row);

    // The values handed over for a user and not yet written; the caller holds
    // the readers' lock from its look at the file to this one.
    std::optional<userdb::UserRow> pendingUser(int64_t userId);
    // With the readers' lock held: the songs not yet written, by id.
    struct PendingSong {
        XXMusicObj row;
        uint64_t number = 0;
    };
    const std::map<int64_t, PendingSong>& pendingSongsLocked() const { return m_songs; }

    // Waits until every change handed over before the call is written or
    // refused; false when one was refused since the last flush, or the disk
    // still will not take them (they stay pending).
    bool flush();
    // Waits until the first pass made the tables, at most until `deadline`.
    bool waitOpened(std::chrono::steady_clock::time_point deadline);

    struct Work {
        uint64_t passes = 0;
        uint64_t rowsTried = 0;
        uint64_t scheduledRetries = 0;
    };
    // Tests: what the writer did, once it has nothing it would do now (or
    // after `bound`): its passes, the changes they took, and the passes
    // begun when a pause after a refusal ended.
    Work workForTesting(std::chrono::milliseconds bound);

private:
    struct Write;
    struct Pass;

    XXUserDBWriter(std::unique_ptr<SQLiteDatabase> db, std::mutex& readLock, Opening opening, Opened opened);
    bool prepareStatements();
    uint64_t handOverLocked(std::vector<Write> writes);
    void writeLoop();
    Pass openPass();
    void finishOpen(const Pass& pass);
    // Under m_lock: a pass ended. After a refusal, sets when the writes are
    // tried again; true when the refusal is the first since a pass went
    // through (it is logged once).
    bool passEndedLocked(bool committed);
    Pass writePass(const std::vector<Write>& batch);
    bool writeUserLocked(int64_t userId, const userdb::UserRow& values);
    bool writeSongLocked(const XXMusicObj& song);
    void finishPass(const std::vector<Write>& batch, const Pass& pass);

    const std::filesystem::path m_path;
    std::mutex& m_readLock;
    const Opened m_opened;

    // The writer's connection, for the writer thread and the salvage; closed
    // by the writer when it ends.
    std::mutex m_writeLock;
    std::unique_ptr<SQLiteDatabase> m_db;
    std::optional<SQLiteStatement> m_storeUser;
    std::optional<SQLiteStatement> m_writeFindSong;
    std::optional<SQLiteStatement> m_storeSong;
    Opening m_opening;

    // The overlay: what reads must see over the file until it is written,
    // each with the number of its last write, so that a finished pass takes
    // out only what no later write changed. A user's given values merged in
    // order: applying them over a file that already holds them changes
    // nothing. A song's whole row as the writer will leave it: a new row and
    // a stored one take a song by different rules, and a read may see the
    // file holding a change not yet taken out here; only the whole row reads
    // the same over both. A user's hand-over takes only m_overlayLock, which
    // no one holds while the file is read or written: it never waits for a
    // read or a commit.
    struct PendingUser {
        userdb::UserRow row;
        uint64_t number = 0;
    };
    std::mutex m_overlayLock;
    std::map<int64_t, PendingUser> m_users;   // under m_overlayLock
    std::map<int64_t, PendingSong> m_songs;   // under m_readLock and m_overlayLock

    // The passes' side, under m_lock.
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Write> m_queue;
    uint64_t m_handed = 0;   // the number of the last write handed over
    uint64_t m_finished = 0; // every write up to this number written or refused
    uint64_t m_taken = 0;    // passes begun
    uint64_t m_passes = 0;   // passes ended
    size_t m_refused = 0;    // rows the file refused since the last flush
    bool m_stuck = false;    // the last pass could not commit: its writes lead the queue
    bool m_retry = false;    // a flush, or the pause after a refusal ended: to try them again
    std::chrono::milliseconds m_pause{0}; // after the last refusal
    std::chrono::steady_clock::time_point m_retryAt;
    uint64_t m_rowsTried = 0;        // changes taken into passes
    uint64_t m_scheduledRetries = 0; // passes begun when a pause ended
    bool m_stuckLogged = false;
    bool m_stopping = false;
    // The file's tables, its log and the store's readers are in place:
    // until then reads answer from the overlay alone.
    bool m_open = false;

    std::thread m_thread;
};
