#include "model/XXUserDBManager.h"

#include "model/ModelContext.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMUserItem.h"
#include "model/XXMusicObj.h"
#include "model/XXUserDBSalvage.h"
#include "model/XXUserDBWriter.h"
#include "platform/AppHome.h"
#include "platform/Files.h"
#include "platform/Log.h"

#include <algorithm>
#include <cerrno>
#include <map>

#include <sys/stat.h>

using namespace userdb;

namespace {

// Read only: what the file holds before its first launch is told apart from a
// store made before, without writing.
constexpr SQLiteSQL schemaVersionSQL = "PRAGMA schema_version";
constexpr SQLiteSQL journalModeSQL = "PRAGMA journal_mode";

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

// The process's store, made at the first ask and ended at exit.
struct SharedStore {
    std::mutex creation;
    std::unique_ptr<XXUserDBManager> store;
    // What stood at the store's place when opening it last failed: while it
    // stays so, opening fails again the same way (each try reads the file
    // and logs), so an ask answers at once; anything put or taken away there
    // is tried again.
    std::optional<PlaceState> failedOn;
};

SharedStore& sharedStore()
{
    static SharedStore shared;
    return shared;
}

} // namespace

XXUserDBManager* XXUserDBManager::instance()
{
    auto& [creation, shared, failedOn] = sharedStore();
    std::lock_guard lock(creation);
    if (shared)
        return shared.get();
    // A home that keeps nothing has said so once, for every file in it: the
    // store is not tried there, so it has nothing of its own to tell, and the
    // session runs without it as it would without a disk.
    if (platform::AppHome::readOnly())
        return nullptr;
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

bool XXUserDBManager::closeForTesting()
{
    auto& [creation, shared, failedOn] = sharedStore();
    std::lock_guard lock(creation);
    failedOn.reset();
    if (!shared)
        return true;
    const bool written = shared->flush();
    shared.reset();
    return written;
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
    bool alone = false;
    auto storeOn = [&file, &alone](std::unique_ptr<SQLiteDatabase> db) -> std::unique_ptr<XXUserDBManager> {
        if (!db)
            return nullptr;
        SQLiteDatabase& database = *db;
        const auto versionBefore = schemaVersion(database);
        if (!versionBefore || !database.executeUpdate(beginSQL))
            return nullptr;
        const bool usable = database.executeUpdate(createUserTable) && database.executeUpdate(createSongsTable)
            && compiles(database);
        const auto versionAfter = usable ? schemaVersion(database) : std::nullopt;
        XXUserDBWriter::Opening opening;
        opening.tablesToMake = versionAfter != versionBefore && *versionBefore == 0;
        // Tables are made only in a plain file (or one a link names): a
        // device in the store's place (/dev/zero) takes the writes and keeps
        // none, which the commit used to find out here.
        std::error_code error;
        const bool plain = std::filesystem::is_regular_file(file, error);
        if (!usable || !versionAfter || opening.tablesToMake) {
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
            if (opening.tablesToMake)
                opening.logToTurnOn = true;
            else if (!(database.executeUpdate(walJournalSQL) && database.executeUpdate(normalSyncSQL)))
                VLOG_WARN("%s keeps its journal mode; writes stay correct, only slower", file.c_str());
        }
        std::unique_ptr<XXUserDBManager> store(new XXUserDBManager(file));
        store->m_writer = XXUserDBWriter::make(std::move(db), store->m_readLock, opening,
            [store = store.get()](SQLiteDatabase& writing, std::mutex& writeLock) {
                return store->opened(writing, writeLock);
            });
        if (!store->m_writer)
            return nullptr;
        store->m_tablesToMake = opening.tablesToMake;
        store->m_alone = alone;
        return store;
    };

    bool notADatabase = false;
    auto db = SQLiteDatabase::open(file, &notADatabase);
    // A store in WAL mode needs its log's shared index ("-shm") to be read at
    // all, which a full disk cannot make or grow: opened alone, its index is
    // in memory. Its rows are read and its changes kept as ever; only its
    // reads share the writer's connection, and so wait for its commits.
    std::error_code plainError;
    if (!db && !notADatabase && std::filesystem::is_regular_file(std::filesystem::symlink_status(file, plainError))) {
        db = SQLiteDatabase::open(file, &notADatabase, SQLiteDatabase::Sharing::Alone);
        alone = db != nullptr;
        if (alone)
            VLOG_WARN("%s is open for this process alone (no room on the disk for its log's shared index): "
                      "its reads wait for its writes until the next launch", file.c_str());
    }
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
    if (!m_writer->waitOpened(deadline))
        return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    std::lock_guard lock(m_salvageLock);
    return !m_salvage || m_salvage->wait(std::max(left, std::chrono::milliseconds(0)));
}


XXUserDBManager::Reading::Reading(XXUserDBManager& store)
    : m_read(store.m_readLock)
{
    if (store.m_alone)
        m_write = std::unique_lock(store.m_writer->connectionLock());
}

XXUserDBManager::XXUserDBManager(std::filesystem::path path)
    : m_path(std::move(path))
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
    if (!m_writerStarted)
        return;
    flush();
    // The readers' connection closes while the writer's is still open, so
    // the last one to close, which checkpoints the log and syncs, is the
    // writer's, on its own thread.
    {
        Reading reading(*this);
        m_findUser.reset();
        m_findSong.reset();
        m_allSongs.reset();
        m_readDb.reset();
        m_reading = nullptr;
    }
    m_writer.reset();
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

bool XXUserDBManager::compiles(SQLiteDatabase& db)
{
    // Every statement compiles on the writer's connection first: that is the
    // check that the file's tables are the ones this store reads.
    for (SQLiteSQL sql : {findUserSQL, findSongSQL, allSongsSQL, storeUserSQL, storeSongSQL})
        if (!db.prepare(sql))
            return false;
    return true;
}

bool XXUserDBManager::prepareReaderStatementsLocked()
{
    // Closed by the destructor while a failing open pass may still try again.
    if (!m_reading)
        return false;
    m_findUser = m_reading->prepare(findUserSQL);
    m_findSong = m_reading->prepare(findSongSQL);
    m_allSongs = m_reading->prepare(allSongsSQL);
    m_fileReadable = m_findUser && m_findSong && m_allSongs;
    return m_fileReadable;
}

bool XXUserDBManager::startWriter()
{
    if (m_alone) {
        m_reading = &m_writer->connection();
    } else {
        m_readDb = SQLiteDatabase::openBeside(m_path, readerBusyWait);
        if (!m_readDb)
            return false;
        m_reading = m_readDb.get();
    }
    // Tables still to be made cannot be read yet: their statements are made
    // once the writer has made them.
    if (!m_tablesToMake && !prepareReaderStatementsLocked())
        return false;
    m_writer->start();
    m_writerStarted = true;
    return true;
}

std::optional<std::string> XXUserDBManager::opened(SQLiteDatabase& db, std::mutex& writeLock)
{
    {
        Reading reading(*this);
        if (!m_fileReadable && !prepareReaderStatementsLocked())
            return m_reading ? m_reading->lastErrorMessage() : "the store is closing";
    }
    std::lock_guard lock(m_salvageLock);
    if (m_salvage)
        m_salvage->start(db, writeLock);
    return std::nullopt;
}

bool XXUserDBManager::flush()
{
    return !m_writerStarted || m_writer->flush();
}

XXUserDBManager::WriterWork XXUserDBManager::writerWorkForTesting(std::chrono::milliseconds bound)
{
    const auto work = m_writer->workForTesting(bound);
    return WriterWork{work.passes, work.rowsTried, work.scheduledRetries};
}

Lookup XXUserDBManager::findUserLocked(int64_t userId, UserRow* row)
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

UserRow XXUserDBManager::rowOf(VMUserItem& user)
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
    m_writer->queueUsers(std::move(rows));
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
    m_writer->queueUsers(std::move(rows));
    return handed;
}

bool XXUserDBManager::insertUser(VMUserItem& user)
{
    // Inserting a stored user updates him, and updating an unknown one inserts
    // him: both end with the same row.
    return updateUser(user);
}

std::shared_ptr<VMUserItem> XXUserDBManager::findUserById(int64_t userId)
{
    UserRow row;
    {
        Reading reading(*this);
        const Lookup lookup = findUserLocked(userId, &row);
        const auto pending = m_writer->pendingUser(userId);
        if (!pending) {
            if (lookup != Lookup::Found)
                return nullptr;
        } else {
            // A row the file does not hold yet, or not as it will.
            if (lookup != Lookup::Found)
                row = UserRow();
            row.takeGiven(*pending);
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
    Reading reading(*this);
    // The song as reads see it: pending, else as the file holds it (read
    // only then). Songs change only with the readers' lock held, as here.
    std::optional<XXMusicObj> stored;
    const auto& changed = m_writer->pendingSongsLocked();
    if (auto pending = changed.find(song.songid); pending != changed.end()) {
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
    m_writer->queueSongLocked(song, std::move(*row));
    return true;
}

std::shared_ptr<XXMusicObj> XXUserDBManager::findSongById(int64_t songId)
{
    std::optional<XXMusicObj> stored(std::in_place);
    Reading reading(*this);
    const Lookup lookup = m_fileReadable ? findSongIn(*m_findSong, songId, &*stored) : Lookup::Missing;
    if (lookup != Lookup::Found)
        stored.reset();
    // The pending songs change only with the readers' lock held, as here.
    const auto& changed = m_writer->pendingSongsLocked();
    if (auto pending = changed.find(songId); pending != changed.end())
        stored = pending->second.row;
    return stored ? std::make_shared<XXMusicObj>(std::move(*stored)) : nullptr;
}

std::optional<std::vector<std::shared_ptr<XXMusicObj>>> XXUserDBManager::allSongs()
{
    std::vector<std::shared_ptr<XXMusicObj>> songs;
    Reading reading(*this);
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
    const auto& changed = m_writer->pendingSongsLocked();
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
