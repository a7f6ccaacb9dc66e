#include "model/XXUserDBManager.h"

#include "model/ModelContext.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMUserItem.h"
#include "model/XXMusicObj.h"
#include "model/XXUserDBSalvage.h"
#include "platform/AppHome.h"
#include "platform/Files.h"
#include "platform/Log.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <map>

#include <sqlite3.h>
#include <sys/stat.h>

namespace {

// The schema as the store has always created it; the text stays exactly so.
constexpr SQLiteSQL createUserTable =
    "CREATE TABLE IF NOT EXISTS user(             id Integer PRIMARY KEY,             name VARCHAR(15),             "
    "phoneNum Integer,             sexType Integer,             other text             )";
constexpr SQLiteSQL createSongsTable =
    "CREATE TABLE IF NOT EXISTS songs(id Integer PRIMARY KEY,         name VARCHAR(20),         artist VARCHAR(20),  "
    "       songurl text,         musicurl text,         dat text         )";

// A NULL value leaves the column as stored, so one text serves every
// combination of the fields being written.
constexpr SQLiteSQL findUserSQL = "SELECT name,phoneNum,sexType FROM user WHERE id=?1";
// One statement for a new and a stored user alike: a new row gets what was
// given (the rest NULL), a stored row keeps every column given as NULL and is
// not written at all when nothing was given.
constexpr SQLiteSQL storeUserSQL = "INSERT INTO user (id,name,phoneNum,sexType) VALUES (?1,?2,?3,?4) "
                                   "ON CONFLICT(id) DO UPDATE SET name=coalesce(excluded.name,name),"
                                   "phoneNum=coalesce(excluded.phoneNum,phoneNum),"
                                   "sexType=coalesce(excluded.sexType,sexType) "
                                   "WHERE ?2 IS NOT NULL OR ?3 IS NOT NULL OR ?4 IS NOT NULL";
// A store written often by list replies: the write-ahead log lets a batch
// commit with one sync at checkpoints instead of two per transaction, and lets
// the readers' connection read while the writer commits. synchronous=NORMAL
// in WAL mode syncs the log before each checkpoint copies it into the file,
// so a power loss may lose the last commits (users and songs the next list
// reply or download brings again), never the file: every frame in the log
// carries a checksum, and SQLite replays only whole committed transactions.
constexpr SQLiteSQL walJournalSQL = "PRAGMA journal_mode=WAL";
constexpr SQLiteSQL normalSyncSQL = "PRAGMA synchronous=NORMAL";
constexpr SQLiteSQL beginSQL = "BEGIN IMMEDIATE";
constexpr SQLiteSQL commitSQL = "COMMIT";
constexpr SQLiteSQL rollbackSQL = "ROLLBACK";
constexpr SQLiteSQL findSongSQL = "SELECT name,artist,songurl,musicurl,dat FROM songs WHERE id=?1";
// The song's whole row as the merge rules (songAfter) made it of the stored one.
constexpr SQLiteSQL storeSongSQL = "INSERT INTO songs (id,name,artist,songurl,musicurl,dat) VALUES (?1,?2,?3,?4,?5,?6) "
                                   "ON CONFLICT(id) DO UPDATE SET name=excluded.name,artist=excluded.artist,"
                                   "songurl=excluded.songurl,musicurl=excluded.musicurl,dat=excluded.dat";
constexpr SQLiteSQL allSongsSQL = "SELECT id,name,artist,songurl,musicurl,dat FROM songs";
// Read only: what the file holds before its first launch is told apart from a
// store made before, without writing.
constexpr SQLiteSQL schemaVersionSQL = "PRAGMA schema_version";
constexpr SQLiteSQL journalModeSQL = "PRAGMA journal_mode";

// Ends a statement's run however the operation leaves, so that no query keeps
// its read transaction open between calls.
// A statement that binds every parameter before each run may keep its values
// bound instead, which spares clearing them once per row of a list.
class Running {
public:
    enum class Values { Clear, Keep };
    explicit Running(SQLiteStatement& statement, Values values = Values::Clear)
        : m_statement(statement)
        , m_values(values)
    {
    }
    ~Running()
    {
        if (m_values == Values::Keep)
            m_statement.rewind();
        else
            m_statement.reset();
    }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

private:
    SQLiteStatement& m_statement;
    Values m_values;
};

bool ranToEnd(SQLiteStatement& statement)
{
    return statement.step() == SQLiteStatement::Result::Done;
}

bool bindNumberOrNull(SQLiteStatement& statement, int index, std::optional<int32_t> value)
{
    return value ? statement.bindInt64(index, *value) : statement.bindNull(index);
}

std::optional<std::string> nonEmpty(const std::optional<std::string>& text)
{
    return text && !text->empty() ? text : std::nullopt;
}

// The song rules, for the row the writer writes and the row reads see until
// then. Over a stored row: the name when not empty, the artist and the
// addresses whenever given (an empty one too), and nothing written when none
// is; a new row leaves empty texts out.
bool givesNothing(const XXMusicObj& given)
{
    return !nonEmpty(given.name) && !given.artist && !given.songurlNoDecode() && !given.musicurlNoDecode()
        && !given.datNoDecode();
}

void takeGivenSong(XXMusicObj& row, const XXMusicObj& given)
{
    if (auto name = nonEmpty(given.name))
        row.name = std::move(name);
    if (given.artist)
        row.artist = given.artist;
    if (given.songurlNoDecode())
        row.setSongurl(given.songurlNoDecode());
    if (given.musicurlNoDecode())
        row.setMusicurl(given.musicurlNoDecode());
    if (given.datNoDecode())
        row.setDat(given.datNoDecode());
}

// The row after the song was given; none when the stored one stays as it is.
std::optional<XXMusicObj> songAfter(const std::optional<XXMusicObj>& stored, const XXMusicObj& given)
{
    if (stored) {
        if (givesNothing(given))
            return std::nullopt;
        XXMusicObj row = *stored;
        takeGivenSong(row, given);
        return row;
    }
    XXMusicObj row;
    row.songid = given.songid;
    row.name = nonEmpty(given.name);
    row.artist = nonEmpty(given.artist);
    row.setSongurl(nonEmpty(given.songurlNoDecode()));
    row.setMusicurl(nonEmpty(given.musicurlNoDecode()));
    row.setDat(nonEmpty(given.datNoDecode()));
    return row;
}

// What a path names, as far as telling that it changed: its kind, identity,
// size and time, or the error that kept it from being looked at.
struct PlaceState {
    int error = 0;
    dev_t device = 0;
    ino_t inode = 0;
    mode_t mode = 0;
    off_t size = 0;
    int64_t modifiedNs = 0;

    bool operator==(const PlaceState&) const = default;
};

PlaceState placeState(const std::filesystem::path& path)
{
    PlaceState state;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        state.error = errno;
        return state;
    }
    state.device = info.st_dev;
    state.inode = info.st_ino;
    state.mode = info.st_mode;
    state.size = info.st_size;
    state.modifiedNs = int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return state;
}

// A query that meets the file locked by the writer (only while SQLite
// recovers a log, or in a store that could not take WAL mode) waits this
// long before it fails; a commit takes milliseconds.
constexpr std::chrono::milliseconds readerBusyWait{2000};

// A disk that refuses the store's writes is tried again on a schedule, not at
// each change: every try writes the whole backlog, so trying at each change
// made the work grow with the square of the changes. The pause doubles from
// the first to the longest: a disk that has room again is written within
// half a minute (a flush tries at once), one that stays full costs a pass
// of the backlog twice a minute.
constexpr std::chrono::milliseconds firstRetry{1000};
constexpr std::chrono::milliseconds longestRetry{30000};

// Failures of one row that trying again cannot mend: the file refuses the
// values themselves. Any other failure (a full disk, an I/O error, a locked
// file) is the disk's, and the writes are kept to try again.
bool refusesTheRow(int code)
{
    return code == SQLITE_CONSTRAINT || code == SQLITE_TOOBIG || code == SQLITE_MISMATCH || code == SQLITE_RANGE;
}

} // namespace

struct XXUserDBManager::UserRow {
    std::optional<std::string> name;
    std::optional<int32_t> phoneNum;
    std::optional<int32_t> sexType;

    bool empty() const { return !name && !phoneNum && !sexType; }
    // Later values over earlier ones, as the store's statement writes them.
    void takeGiven(const UserRow& later)
    {
        if (later.name)
            name = later.name;
        if (later.phoneNum)
            phoneNum = later.phoneNum;
        if (later.sexType)
            sexType = later.sexType;
    }
};

// One change handed to the writer: a user's given values, or a song as given.
struct XXUserDBManager::Write {
    uint64_t number = 0;
    int64_t userId = 0;
    UserRow user;
    std::optional<XXMusicObj> song;
};

struct XXUserDBManager::Pass {
    bool committed = false;
    size_t refused = 0;
    std::string failure;
};

struct XXUserDBManager::Pending {
    // What reads must see over the file until the writer has written it,
    // each with the number of its last write, so that a finished pass takes
    // out only what no later write changed. A user's given values merged in
    // order: applying them over a file that already holds them changes
    // nothing, a new row and a stored one taking them alike.
    struct User {
        UserRow row;
        uint64_t number = 0;
    };
    // A song's whole row as the writer will leave it. A new row and a stored
    // one take a song by different rules, and a read may see the file
    // holding a change the writer has not yet taken out here: only the whole
    // row reads the same over both.
    struct Song {
        XXMusicObj row;
        uint64_t number = 0;
    };
    // Under m_overlayLock.
    std::map<int64_t, User> users;
    // Changed only with m_readLock and m_overlayLock both held, so read
    // under either: the song reads hold m_readLock already.
    std::map<int64_t, Song> songs;

    // The writer's side, under `lock`.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Write> queue;
    uint64_t handed = 0;   // the number of the last write handed over
    uint64_t finished = 0; // every write up to this number written or refused
    uint64_t taken = 0;    // passes begun
    uint64_t passes = 0;   // passes ended
    size_t refused = 0;    // rows the file refused since the last flush
    bool stuck = false;    // the last pass could not commit: its writes lead the queue
    bool retry = false;    // a flush, or the pause after a refusal ended: to try them again
    std::chrono::milliseconds pause{0}; // after the last refusal
    std::chrono::steady_clock::time_point retryAt;
    uint64_t rowsTried = 0;        // changes taken into passes
    uint64_t scheduledRetries = 0; // passes begun when a pause ended
    bool stuckLogged = false;
    bool stopping = false;
    // The file's tables, its log and the readers' statements are in place:
    // until then reads answer from the pending changes alone (the file has no
    // rows yet) and the writer makes them before any change.
    bool opened = false;
};

XXUserDBManager* XXUserDBManager::instance()
{
    static std::mutex creation;
    static std::unique_ptr<XXUserDBManager> shared;
    // What stood at the store's place when opening it last failed: while it
    // stays so, opening fails again the same way (each try reads the file
    // and logs), so an ask answers at once; anything put or taken away there
    // is tried again.
    static std::optional<PlaceState> failedOn;
    std::lock_guard lock(creation);
    if (shared)
        return shared.get();
    const auto file = defaultFilePath();
    if (failedOn && *failedOn == placeState(file))
        return nullptr;
    shared = init(file);
    if (shared)
        failedOn.reset();
    else
        failedOn = placeState(file);
    return shared.get();
}

std::filesystem::path XXUserDBManager::defaultFilePath()
{
    return platform::AppHome::documents() / "XXUSERDB" / "user.db";
}

std::unique_ptr<XXUserDBManager> XXUserDBManager::init(const std::filesystem::path& file)
{
    if (file.has_parent_path() && !platform::files::createDirectory(file.parent_path()))
        VLOG_ERROR("Cannot create the folder of %s", file.c_str());
    // An earlier version copied what was sound of a damaged store to this
    // file first, which then took the store's place: one killed between
    // setting the damaged file aside and the move is finished here.
    const std::filesystem::path salvaged = file.string() + ".salvaged";
    if (platform::files::exists(salvaged) && !platform::files::exists(file)) {
        std::error_code error;
        std::filesystem::rename(salvaged, file, error);
    }
    // A copy out of a store set aside that a kill cut short goes on. A file
    // that is not a store (or a damaged one) would leave the store broken for
    // good: it is kept aside for recovery and a fresh one starts at once, the
    // rows that can be read of it copied in afterwards.
    auto salvage = std::make_unique<XXUserDBSalvage>(file);
    auto setAsideAndStartFresh = [&file, &salvage](const char* why) -> std::unique_ptr<SQLiteDatabase> {
        return salvage->setAside(why) ? SQLiteDatabase::open(file) : nullptr;
    };
    // The store's tables and statements on an open database; null when they
    // cannot be made there, the database closed then. Nothing is written to
    // a file whose tables this store cannot use, so it goes aside as it was:
    // its tables are made in a transaction undone then, and its journal mode
    // is changed only once it is known to be usable.
    // A commit syncs the disk, so the tables of a first launch (a file that
    // held nothing) are only tried here and undone, and written by the writer
    // on its own thread. A store that holds a table already makes what it lacks
    // here, once, as it always did: its rows are read at once, whether or
    // not the writer ever gets through to the disk.
    auto storeOn = [&file](std::unique_ptr<SQLiteDatabase> db) -> std::unique_ptr<XXUserDBManager> {
        if (!db)
            return nullptr;
        std::unique_ptr<XXUserDBManager> store(new XXUserDBManager(std::move(db)));
        SQLiteDatabase& database = *store->m_db;
        const auto versionBefore = schemaVersion(database);
        if (!versionBefore || !database.executeUpdate(beginSQL))
            return nullptr;
        const bool usable = database.executeUpdate(createUserTable) && database.executeUpdate(createSongsTable)
            && store->prepareStatements();
        const auto versionAfter = usable ? schemaVersion(database) : std::nullopt;
        store->m_tablesToMake = versionAfter != versionBefore && *versionBefore == 0;
        // Tables are made only in a plain file (or one a link names): a
        // device in the store's place (/dev/zero) takes the writes and keeps
        // none, which the commit used to find out here.
        std::error_code error;
        const bool plain = std::filesystem::is_regular_file(file, error);
        if (!usable || !versionAfter || store->m_tablesToMake) {
            database.executeUpdate(rollbackSQL);
            if (!usable || !versionAfter || !plain)
                return nullptr;
        } else if (!database.executeUpdate(commitSQL)) {
            database.executeUpdate(rollbackSQL);
            return nullptr;
        }
        // A fresh store's log is turned on by the writer with its tables,
        // before any read; an earlier version's store, read at once, turns
        // it on here, once: a read meeting the switch on the writer waits
        // for its syncs or fails.
        if (journalMode(database) != "wal") {
            if (store->m_tablesToMake)
                store->m_logToTurnOn = true;
            else if (!(database.executeUpdate(walJournalSQL) && database.executeUpdate(normalSyncSQL)))
                VLOG_WARN("%s keeps its journal mode; writes stay correct, only slower", file.c_str());
        }
        return store;
    };

    bool notADatabase = false;
    auto db = SQLiteDatabase::open(file, &notADatabase);
    const bool opened = db != nullptr;
    if (!db && notADatabase)
        db = setAsideAndStartFresh("not a usable database");
    auto store = storeOn(std::move(db));
    // A sound database that does not hold the tables as this store reads them
    // (another program's file, a schema of another version) would fail the
    // same way at every launch: it goes aside as a damaged file does. Only a
    // plain file: a folder, or a link to a device, in its place is no store
    // of ours to move.
    std::error_code error;
    if (!store && opened && std::filesystem::is_regular_file(std::filesystem::symlink_status(file, error)))
        store = storeOn(setAsideAndStartFresh("a database of another schema"));
    platform::files::remove(salvaged);
    if (!store) {
        VLOG_ERROR("Could not open db.");
        return store;
    }
    // Before the writer starts: its first pass starts the copy.
    store->m_salvage = std::move(salvage);
    if (!store->startWriter()) {
        VLOG_ERROR("Could not open db.");
        return nullptr;
    }
    return store;
}

bool XXUserDBManager::waitForSalvage(std::chrono::milliseconds bound)
{
    // The copy starts once the writer has made the fresh store's tables: a
    // store stuck before that has not started it yet, which is not its end.
    // One deadline for both waits, so the caller waits `bound` at most.
    const auto deadline = std::chrono::steady_clock::now() + bound;
    {
        auto& pending = *m_pending;
        std::unique_lock lock(pending.lock);
        if (!pending.changed.wait_until(lock, deadline, [&] { return pending.opened; }))
            return false;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    std::lock_guard lock(m_salvageLock);
    return !m_salvage || m_salvage->wait(std::max(left, std::chrono::milliseconds(0)));
}

XXUserDBManager::XXUserDBManager(std::unique_ptr<SQLiteDatabase> db)
    : m_path(db->path())
    , m_db(std::move(db))
    , m_pending(std::make_unique<Pending>())
{
}

XXUserDBManager::~XXUserDBManager()
{
    // The copy writes through the writer's connection: it stops first, and
    // goes on at the next launch.
    {
        std::lock_guard lock(m_salvageLock);
        m_salvage.reset();
    }
    if (!m_writer.joinable())
        return;
    flush();
    // The readers' connection closes while the writer's is still open, so
    // the last one to close, which checkpoints the log and syncs, is the
    // writer's, on its own thread.
    {
        std::lock_guard lock(m_readLock);
        m_findUser.reset();
        m_findSong.reset();
        m_allSongs.reset();
        m_readDb.reset();
    }
    {
        std::lock_guard lock(m_pending->lock);
        m_pending->stopping = true;
    }
    m_pending->changed.notify_all();
    m_writer.join();
}

std::optional<int64_t> XXUserDBManager::schemaVersion(SQLiteDatabase& db)
{
    auto statement = db.prepare(schemaVersionSQL);
    if (!statement)
        return std::nullopt;
    Running running(*statement);
    if (statement->step() != SQLiteStatement::Result::Row)
        return std::nullopt;
    return statement->longLongIntForColumn(0);
}

std::string XXUserDBManager::journalMode(SQLiteDatabase& db)
{
    auto statement = db.prepare(journalModeSQL);
    if (!statement)
        return {};
    Running running(*statement);
    if (statement->step() != SQLiteStatement::Result::Row)
        return {};
    return statement->stringForColumn(0).value_or(std::string());
}

bool XXUserDBManager::prepareStatements()
{
    // Every statement compiles on the writer's connection first: that is the
    // check that the file's tables are the ones this store reads.
    auto reading = m_db->prepare(findUserSQL);
    auto readingSong = m_db->prepare(findSongSQL);
    auto readingAll = m_db->prepare(allSongsSQL);
    return reading && readingSong && readingAll && prepareWriterStatements();
}

bool XXUserDBManager::prepareWriterStatements()
{
    m_storeUser = m_db->prepare(storeUserSQL);
    m_writeFindSong = m_db->prepare(findSongSQL);
    m_storeSong = m_db->prepare(storeSongSQL);
    return m_storeUser && m_writeFindSong && m_storeSong;
}

bool XXUserDBManager::prepareReaderStatementsLocked()
{
    // Closed by the destructor while a failing open pass may still try again.
    if (!m_readDb)
        return false;
    m_findUser = m_readDb->prepare(findUserSQL);
    m_findSong = m_readDb->prepare(findSongSQL);
    m_allSongs = m_readDb->prepare(allSongsSQL);
    m_fileReadable = m_findUser && m_findSong && m_allSongs;
    return m_fileReadable;
}

bool XXUserDBManager::startWriter()
{
    m_readDb = SQLiteDatabase::openBeside(m_path, readerBusyWait);
    if (!m_readDb)
        return false;
    // Tables still to be made cannot be read yet: their statements are made
    // once the writer has made them.
    if (!m_tablesToMake && !prepareReaderStatementsLocked())
        return false;
    m_writer = std::thread([this] { writeLoop(); });
    return true;
}

XXUserDBManager::Pass XXUserDBManager::openPass()
{
    Pass pass;
    {
        std::lock_guard lock(m_writeLock);
        if (m_tablesToMake) {
            const bool made = m_db->executeUpdate(beginSQL) && m_db->executeUpdate(createUserTable)
                && m_db->executeUpdate(createSongsTable) && m_db->executeUpdate(commitSQL);
            if (!made) {
                pass.failure = m_db->lastErrorMessage();
                m_db->executeUpdate(rollbackSQL);
                return pass;
            }
            // Made again (changing nothing) by the next try until the
            // statements are: the writes need them.
            if (!prepareWriterStatements()) {
                pass.failure = m_db->lastErrorMessage();
                return pass;
            }
            m_tablesToMake = false;
        }
        if (m_logToTurnOn) {
            // Not tried again: the store works in its old journal mode. The
            // change needs the file to itself, which it has: the readers'
            // statements are made only after it.
            m_logToTurnOn = false;
            if (!(m_db->executeUpdate(walJournalSQL) && m_db->executeUpdate(normalSyncSQL)))
                VLOG_WARN("%s keeps its journal mode; writes stay correct, only slower", m_path.c_str());
        }
    }
    {
        std::lock_guard lock(m_readLock);
        if (!m_fileReadable && !prepareReaderStatementsLocked()) {
            pass.failure = m_readDb ? m_readDb->lastErrorMessage() : "the store is closing";
            return pass;
        }
    }
    {
        std::lock_guard lock(m_salvageLock);
        if (m_salvage)
            m_salvage->start(*m_db, m_writeLock);
    }
    pass.committed = true;
    return pass;
}

uint64_t XXUserDBManager::handOverLocked(std::vector<Write> writes)
{
    auto& pending = *m_pending;
    std::lock_guard lock(pending.lock);
    const uint64_t first = pending.handed + 1;
    for (auto& write : writes) {
        write.number = ++pending.handed;
        pending.queue.push_back(std::move(write));
    }
    // Behind writes the disk refused, it waits for their next try.
    pending.changed.notify_all();
    return first;
}

void XXUserDBManager::queueUsersLocked(std::vector<std::pair<int64_t, UserRow>> rows)
{
    std::vector<Write> writes;
    writes.reserve(rows.size());
    for (const auto& [userId, values] : rows)
        writes.push_back(Write{0, userId, values, std::nullopt});
    uint64_t number = handOverLocked(std::move(writes));
    for (const auto& [userId, values] : rows) {
        auto& pending = m_pending->users[userId];
        pending.row.takeGiven(values);
        pending.number = number++;
    }
}

bool XXUserDBManager::flush()
{
    auto& pending = *m_pending;
    std::unique_lock lock(pending.lock);
    if (!m_writer.joinable())
        return true;
    const uint64_t target = pending.handed;
    // A pass that began before this call may fail on what the disk did
    // then: only one begun after it tells that the writes are stuck.
    const uint64_t begun = pending.taken;
    pending.retry = true;
    pending.changed.notify_all();
    pending.changed.wait(lock, [&] {
        return (pending.opened && pending.finished >= target) || (pending.stuck && pending.passes > begun);
    });
    const bool written = pending.opened && pending.finished >= target && pending.refused == 0;
    pending.refused = 0;
    return written;
}

void XXUserDBManager::writeLoop()
{
    auto& pending = *m_pending;
    for (;;) {
        std::vector<Write> batch;
        bool opening = false;
        {
            std::unique_lock lock(pending.lock);
            auto work = [&] { return !pending.opened || !pending.queue.empty(); };
            while (!pending.stopping && !(work() && (!pending.stuck || pending.retry))) {
                if (!pending.stuck) {
                    pending.changed.wait(lock);
                } else if (pending.changed.wait_until(lock, pending.retryAt) == std::cv_status::timeout
                    && !pending.retry && std::chrono::steady_clock::now() >= pending.retryAt) {
                    pending.retry = true;
                    ++pending.scheduledRetries;
                }
            }
            if (!work() || (pending.stuck && !pending.retry)) {
                if (!pending.queue.empty())
                    VLOG_ERROR("%zu changes to %s are lost: the disk would not take them", pending.queue.size(),
                        m_path.c_str());
                break;
            }
            opening = !pending.opened;
            if (!opening) {
                batch.swap(pending.queue);
                pending.rowsTried += batch.size();
            }
            pending.retry = false;
            ++pending.taken;
        }
        if (opening)
            finishOpen(openPass());
        else
            finishPass(batch, writePass(batch));
    }
    std::lock_guard lock(m_writeLock);
    m_storeUser.reset();
    m_writeFindSong.reset();
    m_storeSong.reset();
    m_db.reset();
}

XXUserDBManager::Pass XXUserDBManager::writePass(const std::vector<Write>& batch)
{
    Pass pass;
    std::lock_guard lock(m_writeLock);
    // Without a transaction of its own each row is still stored, one by one.
    const bool inTransaction = m_db->executeUpdate(beginSQL);
    for (const auto& write : batch) {
        if (write.song ? writeSongLocked(*write.song) : writeUserLocked(write.userId, write.user))
            continue;
        if (refusesTheRow(m_db->lastErrorCode())) {
            ++pass.refused;
            continue;
        }
        pass.failure = m_db->lastErrorMessage();
        if (inTransaction)
            m_db->executeUpdate(rollbackSQL);
        return pass;
    }
    if (inTransaction && !m_db->executeUpdate(commitSQL)) {
        pass.failure = m_db->lastErrorMessage();
        m_db->executeUpdate(rollbackSQL);
        return pass;
    }
    pass.committed = true;
    return pass;
}

void XXUserDBManager::finishPass(const std::vector<Write>& batch, const Pass& pass)
{
    auto& pending = *m_pending;
    const uint64_t last = batch.back().number;
    if (pass.committed) {
        // Both: a read holds the readers' lock from its look at the file to
        // its look at the changes, so it never sees a change in neither.
        std::scoped_lock lock(m_readLock, m_overlayLock);
        for (const auto& write : batch) {
            if (write.song) {
                auto found = pending.songs.find(write.song->songid);
                if (found != pending.songs.end() && found->second.number <= last)
                    pending.songs.erase(found);
            } else {
                auto found = pending.users.find(write.userId);
                if (found != pending.users.end() && found->second.number <= last)
                    pending.users.erase(found);
            }
        }
    }
    bool logStuck = false;
    {
        std::lock_guard lock(pending.lock);
        if (pass.committed) {
            pending.finished = last;
            pending.refused += pass.refused;
        } else {
            // In front of what was handed over meanwhile, so the order holds.
            pending.queue.insert(pending.queue.begin(), batch.begin(), batch.end());
        }
        logStuck = passEndedLocked(pass.committed);
    }
    pending.changed.notify_all();
    if (logStuck)
        VLOG_ERROR("%s could not take %zu changes (%s); they are kept and tried again",
            m_path.c_str(), batch.size(), pass.failure.c_str());
}

bool XXUserDBManager::passEndedLocked(bool committed)
{
    auto& pending = *m_pending;
    ++pending.passes;
    if (committed) {
        pending.stuck = false;
        pending.stuckLogged = false;
        pending.pause = std::chrono::milliseconds(0);
        return false;
    }
    const bool first = !pending.stuckLogged;
    pending.stuck = pending.stuckLogged = true;
    pending.pause = std::clamp(pending.pause * 2, firstRetry, longestRetry);
    pending.retryAt = std::chrono::steady_clock::now() + pending.pause;
    return first;
}

XXUserDBManager::WriterWork XXUserDBManager::writerWorkForTesting(std::chrono::milliseconds bound)
{
    auto& pending = *m_pending;
    std::unique_lock lock(pending.lock);
    pending.changed.wait_for(lock, bound, [&] {
        const bool work = !pending.opened || !pending.queue.empty();
        return pending.taken == pending.passes && !(work && (!pending.stuck || pending.retry));
    });
    return WriterWork{pending.passes, pending.rowsTried, pending.scheduledRetries};
}

void XXUserDBManager::finishOpen(const Pass& pass)
{
    auto& pending = *m_pending;
    bool logStuck = false;
    {
        std::lock_guard lock(pending.lock);
        pending.opened = pass.committed;
        logStuck = passEndedLocked(pass.committed);
    }
    pending.changed.notify_all();
    if (logStuck)
        VLOG_ERROR("%s could not make its tables (%s); the changes are kept and tried again",
            m_path.c_str(), pass.failure.c_str());
}

XXUserDBManager::Lookup XXUserDBManager::stepById(SQLiteStatement& statement, int64_t id)
{
    if (!statement.bindInt64(1, id))
        return Lookup::Failed;
    switch (statement.step()) {
    case SQLiteStatement::Result::Done:
        return Lookup::Missing;
    case SQLiteStatement::Result::Error:
        return Lookup::Failed;
    case SQLiteStatement::Result::Row:
        break;
    }
    return Lookup::Found;
}

XXUserDBManager::Lookup XXUserDBManager::findUserLocked(int64_t userId, UserRow* row)
{
    if (!m_fileReadable)
        return Lookup::Missing;
    auto& statement = *m_findUser;
    Running running(statement);
    const Lookup lookup = stepById(statement, userId);
    if (lookup == Lookup::Found && row) {
        row->name = statement.stringForColumn(0);
        row->phoneNum = statement.intForColumn(1);
        row->sexType = statement.intForColumn(2);
    }
    return lookup;
}

XXUserDBManager::UserRow XXUserDBManager::rowOf(VMUserItem& user)
{
    UserRow values;
    if (!user.name().empty())
        values.name = user.name();
    if (int32_t phoneNum = user.phoneNum(); phoneNum > 0)
        values.phoneNum = phoneNum;
    if (user.sexType == 0 || user.sexType == 1)
        values.sexType = user.sexType;
    return values;
}

bool XXUserDBManager::updateUser(VMUserItem& user)
{
    if (user.ID == 0)
        return false;
    // Read before taking the store's lock: an unresolved photo number asks the
    // current room, which has locks of its own.
    std::vector<std::pair<int64_t, UserRow>> rows;
    rows.emplace_back(user.ID, rowOf(user));
    std::lock_guard lock(m_overlayLock);
    queueUsersLocked(std::move(rows));
    return true;
}

size_t XXUserDBManager::updateUsers(const std::vector<std::shared_ptr<VMUserItem>>& users)
{
    std::vector<std::pair<int64_t, UserRow>> rows;
    rows.reserve(users.size());
    for (const auto& user : users)
        if (user && user->ID != 0)
            rows.emplace_back(user->ID, rowOf(*user));
    if (rows.empty())
        return 0;
    const size_t handed = rows.size();
    std::lock_guard lock(m_overlayLock);
    queueUsersLocked(std::move(rows));
    return handed;
}

bool XXUserDBManager::insertUser(VMUserItem& user)
{
    // Inserting a stored user updates him, and updating an unknown one inserts
    // him: both end with the same row.
    return updateUser(user);
}

bool XXUserDBManager::writeUserLocked(int64_t userId, const UserRow& values)
{
    auto& statement = *m_storeUser;
    // All four parameters are bound below before the statement steps.
    Running running(statement, Running::Values::Keep);
    return statement.bindInt64(1, userId) && statement.bindTextOrNull(2, values.name)
        && bindNumberOrNull(statement, 3, values.phoneNum) && bindNumberOrNull(statement, 4, values.sexType)
        && ranToEnd(statement);
}

std::shared_ptr<VMUserItem> XXUserDBManager::findUserById(int64_t userId)
{
    UserRow row;
    {
        std::lock_guard lock(m_readLock);
        const Lookup lookup = findUserLocked(userId, &row);
        std::lock_guard overlay(m_overlayLock);
        const auto pending = m_pending->users.find(userId);
        if (pending == m_pending->users.end()) {
            if (lookup != Lookup::Found)
                return nullptr;
        } else {
            // A row the file does not hold yet, or not as it will.
            if (lookup != Lookup::Found)
                row = UserRow();
            row.takeGiven(pending->second.row);
        }
    }
    auto user = std::make_shared<VMUserItem>();
    user->ID = userId;
    user->setName(row.name.value_or(std::string()));
    user->setPhoneNum(row.phoneNum.value_or(0));
    user->sexType = row.sexType.value_or(0);
    return user;
}

std::vector<std::shared_ptr<VMUserItem>> XXUserDBManager::findUsersByIDArray(const std::vector<int64_t>& ids)
{
    std::vector<std::shared_ptr<VMUserItem>> users;
    std::map<int64_t, std::shared_ptr<VMUserItem>> fetched;
    for (int64_t userId : ids) {
        if (userId <= 0)
            continue;
        auto known = fetched.find(userId);
        if (known == fetched.end())
            known = fetched.emplace(userId, findUserById(userId)).first;
        if (known->second)
            users.push_back(known->second);
    }
    return users;
}

std::shared_ptr<VMUserItem> XXUserDBManager::findUserWithArray(const std::vector<std::shared_ptr<VMUserItem>>& users,
    int64_t userId)
{
    for (const auto& user : users) {
        if (user && user->ID == userId)
            return user;
    }
    return nullptr;
}

void XXUserDBManager::updateLoginUserInfo()
{
    auto user = model::loggedInUser();
    if (!user)
        return;
    auto stored = findUserById(user->ID);
    if (!stored)
        return;
    user->setName(stored->name());
    user->setPhoneNum(stored->storedPhoneNum());
    user->sexType = stored->sexType;
}

XXUserDBManager::Lookup XXUserDBManager::findSongIn(SQLiteStatement& statement, int64_t songId, XXMusicObj* song)
{
    Running running(statement);
    const Lookup lookup = stepById(statement, songId);
    if (lookup == Lookup::Found && song) {
        song->songid = songId;
        song->name = statement.stringForColumn(0);
        song->artist = statement.stringForColumn(1);
        song->setSongurl(statement.stringForColumn(2));
        song->setMusicurl(statement.stringForColumn(3));
        song->setDat(statement.stringForColumn(4));
    }
    return lookup;
}

bool XXUserDBManager::updateSong(const XXMusicObj& song)
{
    return song.songid != 0 && storeSong(song);
}

bool XXUserDBManager::insertSong(const XXMusicObj& song)
{
    return song.songid != 0 && storeSong(song);
}

bool XXUserDBManager::storeSong(const XXMusicObj& song)
{
    // The row it makes depends on the stored one, which is read for it: a
    // song saved (a download ended) may wait for a read, unlike a user.
    std::lock_guard lock(m_readLock);
    // The song as reads see it: pending, else as the file holds it (read
    // only then). Songs change only with the readers' lock held, as here.
    std::optional<XXMusicObj> stored;
    if (auto pending = m_pending->songs.find(song.songid); pending != m_pending->songs.end()) {
        stored = pending->second.row;
    } else if (m_fileReadable) {
        stored.emplace();
        const Lookup lookup = findSongIn(*m_findSong, song.songid, &*stored);
        if (lookup == Lookup::Failed)
            return false;
        if (lookup == Lookup::Missing)
            stored.reset();
    }
    auto row = songAfter(stored, song);
    if (!row)
        return true;
    std::lock_guard overlay(m_overlayLock);
    std::vector<Write> writes;
    writes.push_back(Write{0, 0, UserRow(), song});
    const uint64_t number = handOverLocked(std::move(writes));
    m_pending->songs[song.songid] = Pending::Song{std::move(*row), number};
    return true;
}

bool XXUserDBManager::writeSongLocked(const XXMusicObj& song)
{
    std::optional<XXMusicObj> stored(std::in_place);
    const auto lookup = findSongIn(*m_writeFindSong, song.songid, &*stored);
    if (lookup == Lookup::Failed)
        return false;
    if (lookup == Lookup::Missing)
        stored.reset();
    const auto row = songAfter(stored, song);
    if (!row)
        return true;
    auto& statement = *m_storeSong;
    Running running(statement);
    return statement.bindInt64(1, song.songid) && statement.bindTextOrNull(2, row->name)
        && statement.bindTextOrNull(3, row->artist) && statement.bindTextOrNull(4, row->songurlNoDecode())
        && statement.bindTextOrNull(5, row->musicurlNoDecode()) && statement.bindTextOrNull(6, row->datNoDecode())
        && ranToEnd(statement);
}

std::shared_ptr<XXMusicObj> XXUserDBManager::findSongById(int64_t songId)
{
    std::optional<XXMusicObj> stored(std::in_place);
    std::lock_guard lock(m_readLock);
    const Lookup lookup = m_fileReadable ? findSongIn(*m_findSong, songId, &*stored) : Lookup::Missing;
    if (lookup != Lookup::Found)
        stored.reset();
    // The pending songs change only with the readers' lock held, as here.
    if (auto pending = m_pending->songs.find(songId); pending != m_pending->songs.end())
        stored = pending->second.row;
    return stored ? std::make_shared<XXMusicObj>(std::move(*stored)) : nullptr;
}

std::optional<std::vector<std::shared_ptr<XXMusicObj>>> XXUserDBManager::allSongs()
{
    std::vector<std::shared_ptr<XXMusicObj>> songs;
    std::lock_guard lock(m_readLock);
    if (m_fileReadable) {
        auto& statement = *m_allSongs;
        Running running(statement);
        // A failure part-way (logged by step()) fails the whole read, as does
        // an id that does not grow: the table's tree gives its rows in id
        // order, and a damaged one that loops gives them again.
        for (;;) {
            const auto result = statement.step();
            if (result == SQLiteStatement::Result::Done)
                break;
            if (result == SQLiteStatement::Result::Error)
                return std::nullopt;
            if (!songs.empty() && statement.longLongIntForColumn(0) <= songs.back()->songid) {
                VLOG_ERROR("%s: the songs' table gives id %lld again; its pages are damaged", path().c_str(),
                           static_cast<long long>(statement.longLongIntForColumn(0)));
                return std::nullopt;
            }
            auto song = std::make_shared<XXMusicObj>();
            song->songid = statement.longLongIntForColumn(0);
            song->name = statement.stringForColumn(1);
            song->artist = statement.stringForColumn(2);
            song->setSongurl(statement.stringForColumn(3));
            song->setMusicurl(statement.stringForColumn(4));
            song->setDat(statement.stringForColumn(5));
            songs.push_back(std::move(song));
        }
    }
    // Read in place: the pending songs change only with the readers' lock
    // held, as here.
    const auto& changed = m_pending->songs;
    if (changed.empty())
        return songs;
    // The songs not yet written take their places in id order, the table's.
    std::vector<std::shared_ptr<XXMusicObj>> merged;
    merged.reserve(songs.size() + changed.size());
    auto pending = changed.begin();
    for (auto& song : songs) {
        for (; pending != changed.end() && pending->first < song->songid; ++pending)
            merged.push_back(std::make_shared<XXMusicObj>(pending->second.row));
        if (pending != changed.end() && pending->first == song->songid) {
            merged.push_back(std::make_shared<XXMusicObj>(pending->second.row));
            ++pending;
        } else {
            merged.push_back(std::move(song));
        }
    }
    for (; pending != changed.end(); ++pending)
        merged.push_back(std::make_shared<XXMusicObj>(pending->second.row));
    return merged;
}
