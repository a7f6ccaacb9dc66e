// The local SQLite store "Documents/XXUSERDB/user.db": users seen by the
// program (name, photo number and sex by id) and downloaded karaoke songs. One
// process-wide instance, open until exit; any thread may call it, though the
// screens and the web API's completion blocks call it on the main thread.
// A write is handed to the store's writer (XXUserDBWriter), in the order
// given, and the caller goes on: a commit can sync the disk, which takes a
// phone's whole flash queue at times. Until it is written a change is kept in
// memory over what the file holds, so a read on any thread right after it
// sees it; reads go through a connection of their own, which in WAL mode
// never waits for the writer's commits or syncs. What is read out of a store
// set aside is copied in by a thread of the store's own, which takes the
// writer's connection for one short slice of rows at a time.
#pragma once

#include "foundation/SQLiteDatabase.h"
#include "model/XXUserDBRows.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class VMUserItem;
class XXMusicObj;
class XXUserDBSalvage;
class XXUserDBWriter;

class XXUserDBManager {
public:
    // The shared store; null while the database cannot be opened. A failure
    // is tried again only once something else stands at the store's place
    // (the folder there taken away, say): until then each call answers null
    // at once, without touching the file or the log again. Always null in a
    // home that cannot be written (AppHome::readOnly), which has said so.
    static XXUserDBManager* instance();
    // Opens or creates a store in the given file with both tables (made by
    // the writer); null (and "Could not open db." in the log) when the file
    // cannot be opened or cannot hold them. A file that is no
    // store, a store SQLite's check finds damaged, or a sound database in a
    // plain file whose tables this store cannot use (another schema) is set
    // aside (as "NAME.corrupt") and a fresh store takes its place at once.
    // The users and songs that can still be read from the file set aside are
    // copied into the fresh store afterwards, on a thread of the store's own,
    // a few hundred rows at a time, beside the asks: in id order, up to the
    // first unreadable page and at most 20,000 rows or 16 MB of them; a row
    // the asks stored meanwhile is newer and stays. How far the copy got is
    // kept in "NAME.salvaging", so a copy cut short by a kill goes on at the
    // next launch; the rest stays in the file set aside.
    // A store a full disk leaves no room for its log's shared index ("-shm")
    // is opened for this process alone (logged), its index in memory: its
    // rows read and its changes kept as ever, its reads then through the
    // writer's connection, waiting for its commits.
    static std::unique_ptr<XXUserDBManager> init(const std::filesystem::path& file);
    // Documents/XXUSERDB/user.db of the app home.
    static std::filesystem::path defaultFilePath();
    // Tests: the shared store ends as at the program's exit, and the next
    // instance() opens the one at the home's place then. The process keeps
    // the store of the first home it met otherwise: a case that gives the app
    // a home of its own, or removes one, closes it first. False when a change
    // handed over could not be written (as flush() tells). Nothing may hold
    // the old store meanwhile.
    static bool closeForTesting();

    XXUserDBManager(const XXUserDBManager&) = delete;
    XXUserDBManager& operator=(const XXUserDBManager&) = delete;
    ~XXUserDBManager();

    // Users: the name when not empty, the photo number when above 0 and the
    // sex when 0 or 1 are written; other fields keep the stored value (NULL in
    // a new row). Id 0 is never stored. True when the write was handed to the
    // writer (reads see it from then on); false for id 0. A write the file
    // refuses is logged and flush() reports it.
    bool updateUser(VMUserItem& user);
    bool insertUser(VMUserItem& user);
    bool updateUser(const std::shared_ptr<VMUserItem>& user) { return user && updateUser(*user); }
    // The users of one list reply, each as updateUser stores him, written in
    // one transaction. The number of users handed over (null items and id 0
    // are skipped).
    size_t updateUsers(const std::vector<std::shared_ptr<VMUserItem>>& users);
    bool insertUser(const std::shared_ptr<VMUserItem>& user) { return user && insertUser(*user); }

    // A new user item with the stored name, photo number and sex; null when
    // there is no row.
    std::shared_ptr<VMUserItem> findUserById(int64_t userId);
    // The stored users among the positive ids, in the order asked; ids without
    // a row are left out, an id asked twice answers the same item twice.
    std::vector<std::shared_ptr<VMUserItem>> findUsersByIDArray(const std::vector<int64_t>& ids);
    static std::shared_ptr<VMUserItem> findUserWithArray(const std::vector<std::shared_ptr<VMUserItem>>& users,
        int64_t userId);
    // Copies the stored name, photo number and sex of the logged-in user into
    // him when the store has his row.
    void updateLoginUserInfo();

    // Songs: the name when not empty, the artist and the three addresses when
    // given (as stored, not encoded) are written. Song id 0 is never stored.
    // True when handed to the writer as updateUser is; false for id 0 or when
    // the stored song could not be read (logged).
    bool updateSong(const XXMusicObj& song);
    bool insertSong(const XXMusicObj& song);
    std::shared_ptr<XXMusicObj> findSongById(int64_t songId);
    // Every stored song in the database's order; nothing when the read fails
    // part-way (logged), never the songs read before the failure as if they
    // were all.
    std::optional<std::vector<std::shared_ptr<XXMusicObj>>> allSongs();

    const std::filesystem::path& path() const { return m_path; }

    // Waits until every write handed over before the call is in the file or
    // has failed; false when a write failed since the last flush (each is
    // logged). A write the disk would not take stays pending (with every
    // write after it), and is tried again by the next flush, else after a
    // pause that doubles from 1 s to 30 s. The destructor, and so the
    // program's exit, flushes; the everyday work never needs to.
    bool flush();

    // Tests: what the writer did, once it has nothing it would do now (or
    // after `bound`): its passes, the changes they took, and the passes
    // begun when a pause after a refusal ended.
    struct WriterWork {
        uint64_t passes = 0;
        uint64_t rowsTried = 0;
        uint64_t scheduledRetries = 0;
    };
    WriterWork writerWorkForTesting(std::chrono::milliseconds bound);

    // Waits at most `bound` for the copy out of a store set aside to end;
    // true once none runs (over, or left for the next launch to go on
    // with), false while the fresh store is not made yet (the copy has not
    // started). For whoever must see every row it keeps; the asks never wait.
    bool waitForSalvage(std::chrono::milliseconds bound);

private:
    explicit XXUserDBManager(std::filesystem::path path);
    static std::optional<int64_t> schemaVersion(SQLiteDatabase& db);
    static std::string journalMode(SQLiteDatabase& db);
    // Compiles every statement of the store on a connection: the check that
    // the tables are the ones this store reads.
    static bool compiles(SQLiteDatabase& db);
    bool prepareReaderStatementsLocked();
    // Opens the readers' connection and starts the writer; false when the
    // file cannot be opened a second time (logged).
    bool startWriter();
    // On the writer's thread once the tables are there: the readers'
    // statements, then the copy out of a store set aside. The failure when
    // the tables cannot be read yet.
    std::optional<std::string> opened(SQLiteDatabase& db, std::mutex& writeLock);

    userdb::Lookup findUserLocked(int64_t userId, userdb::UserRow* row);
    static userdb::UserRow rowOf(VMUserItem& user);
    bool storeSong(const XXMusicObj& song);

    std::filesystem::path m_path;

    // The readers' connection. A read holds it from its look at the file to
    // its look at the writer's pending changes, and the writer holds it to
    // take a written change out, so no read sees a change in neither place.
    std::mutex m_readLock;
    // What a read holds: the readers' lock, and the writer's connection's too
    // when the store is open alone, its reads going through that connection.
    class Reading {
    public:
        explicit Reading(XXUserDBManager& store);

    private:
        std::lock_guard<std::mutex> m_read;
        std::unique_lock<std::mutex> m_write;
    };
    // The readers' own connection, or none when the store is open alone.
    std::unique_ptr<SQLiteDatabase> m_readDb;
    SQLiteDatabase* m_reading = nullptr;
    bool m_alone = false;
    std::optional<SQLiteStatement> m_findUser;
    std::optional<SQLiteStatement> m_findSong;
    std::optional<SQLiteStatement> m_allSongs;
    // The readers' statements are made: the file has the store's tables.
    bool m_fileReadable = false;
    // The tables are the writer's first pass to make: none to read until then.
    bool m_tablesToMake = false;
    std::unique_ptr<XXUserDBWriter> m_writer;
    bool m_writerStarted = false;

    // Last, so that it is stopped before the store it writes into goes. The
    // writer starts it; the lock keeps that apart from its end.
    std::mutex m_salvageLock;
    std::unique_ptr<XXUserDBSalvage> m_salvage;
};
