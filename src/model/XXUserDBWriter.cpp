#include "model/XXUserDBWriter.h"

#include "platform/Log.h"

#include <algorithm>

#include <sqlite3.h>

using namespace userdb;

namespace {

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

bool bindNumberOrNull(SQLiteStatement& statement, int index, std::optional<int32_t> value)
{
    return value ? statement.bindInt64(index, *value) : statement.bindNull(index);
}

} // namespace

// One change handed to the writer: a user's given values, or a song as given.
struct XXUserDBWriter::Write {
    uint64_t number = 0;
    int64_t userId = 0;
    UserRow user;
    std::optional<XXMusicObj> song;
};

struct XXUserDBWriter::Pass {
    bool committed = false;
    size_t refused = 0;
    std::string failure;
};

std::unique_ptr<XXUserDBWriter> XXUserDBWriter::make(std::unique_ptr<SQLiteDatabase> db, std::mutex& readLock,
    Opening opening, Opened opened)
{
    std::unique_ptr<XXUserDBWriter> writer(new XXUserDBWriter(std::move(db), readLock, opening, std::move(opened)));
    // Tables still to be made cannot be written yet: the first pass makes
    // them, then the statements.
    if (!opening.tablesToMake && !writer->prepareStatements())
        return nullptr;
    return writer;
}

XXUserDBWriter::XXUserDBWriter(std::unique_ptr<SQLiteDatabase> db, std::mutex& readLock, Opening opening,
    Opened opened)
    : m_path(db->path())
    , m_readLock(readLock)
    , m_opened(std::move(opened))
    , m_db(std::move(db))
    , m_opening(opening)
{
}

XXUserDBWriter::~XXUserDBWriter()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void XXUserDBWriter::start()
{
    m_thread = std::thread([this] { writeLoop(); });
}

bool XXUserDBWriter::prepareStatements()
{
    m_storeUser = m_db->prepare(storeUserSQL);
    m_writeFindSong = m_db->prepare(findSongSQL);
    m_storeSong = m_db->prepare(storeSongSQL);
    return m_storeUser && m_writeFindSong && m_storeSong;
}

uint64_t XXUserDBWriter::handOverLocked(std::vector<Write> writes)
{
    std::lock_guard lock(m_lock);
    const uint64_t first = m_handed + 1;
    for (auto& write : writes) {
        write.number = ++m_handed;
        m_queue.push_back(std::move(write));
    }
    // Behind writes the disk refused, it waits for their next try.
    m_changed.notify_all();
    return first;
}

void XXUserDBWriter::queueUsers(std::vector<std::pair<int64_t, UserRow>> rows)
{
    std::vector<Write> writes;
    writes.reserve(rows.size());
    for (const auto& [userId, values] : rows)
        writes.push_back(Write{0, userId, values, std::nullopt});
    std::lock_guard overlay(m_overlayLock);
    uint64_t number = handOverLocked(std::move(writes));
    for (const auto& [userId, values] : rows) {
        auto& pending = m_users[userId];
        pending.row.takeGiven(values);
        pending.number = number++;
    }
}

void XXUserDBWriter::queueSongLocked(const XXMusicObj& given, XXMusicObj row)
{
    std::lock_guard overlay(m_overlayLock);
    std::vector<Write> writes;
    writes.push_back(Write{0, 0, UserRow(), given});
    const uint64_t number = handOverLocked(std::move(writes));
    m_songs[given.songid] = PendingSong{std::move(row), number};
}

std::optional<UserRow> XXUserDBWriter::pendingUser(int64_t userId)
{
    std::lock_guard overlay(m_overlayLock);
    const auto pending = m_users.find(userId);
    if (pending == m_users.end())
        return std::nullopt;
    return pending->second.row;
}

bool XXUserDBWriter::flush()
{
    std::unique_lock lock(m_lock);
    if (!m_thread.joinable())
        return true;
    const uint64_t target = m_handed;
    // A pass that began before this call may fail on what the disk did
    // then: only one begun after it tells that the writes are stuck.
    const uint64_t begun = m_taken;
    m_retry = true;
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return (m_open && m_finished >= target) || (m_stuck && m_passes > begun); });
    const bool written = m_open && m_finished >= target && m_refused == 0;
    m_refused = 0;
    return written;
}

bool XXUserDBWriter::waitOpened(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock(m_lock);
    return m_changed.wait_until(lock, deadline, [&] { return m_open; });
}

XXUserDBWriter::Work XXUserDBWriter::workForTesting(std::chrono::milliseconds bound)
{
    std::unique_lock lock(m_lock);
    m_changed.wait_for(lock, bound, [&] {
        const bool work = !m_open || !m_queue.empty();
        return m_taken == m_passes && !(work && (!m_stuck || m_retry));
    });
    return Work{m_passes, m_rowsTried, m_scheduledRetries};
}

void XXUserDBWriter::writeLoop()
{
    for (;;) {
        std::vector<Write> batch;
        bool opening = false;
        {
            std::unique_lock lock(m_lock);
            auto work = [&] { return !m_open || !m_queue.empty(); };
            while (!m_stopping && !(work() && (!m_stuck || m_retry))) {
                if (!m_stuck) {
                    m_changed.wait(lock);
                } else if (m_changed.wait_until(lock, m_retryAt) == std::cv_status::timeout && !m_retry
                    && std::chrono::steady_clock::now() >= m_retryAt) {
                    m_retry = true;
                    ++m_scheduledRetries;
                }
            }
            if (!work() || (m_stuck && !m_retry)) {
                if (!m_queue.empty())
                    VLOG_ERROR("%zu changes to %s are lost: the disk would not take them", m_queue.size(),
                        m_path.c_str());
                break;
            }
            opening = !m_open;
            if (!opening) {
                batch.swap(m_queue);
                m_rowsTried += batch.size();
            }
            m_retry = false;
            ++m_taken;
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

XXUserDBWriter::Pass XXUserDBWriter::openPass()
{
    Pass pass;
    {
        std::lock_guard lock(m_writeLock);
        if (m_opening.tablesToMake) {
            const bool made = m_db->executeUpdate(beginSQL) && m_db->executeUpdate(createUserTable)
                && m_db->executeUpdate(createSongsTable) && m_db->executeUpdate(commitSQL);
            if (!made) {
                pass.failure = m_db->lastErrorMessage();
                m_db->executeUpdate(rollbackSQL);
                return pass;
            }
            // Made again (changing nothing) by the next try until the
            // statements are: the writes need them.
            if (!prepareStatements()) {
                pass.failure = m_db->lastErrorMessage();
                return pass;
            }
            m_opening.tablesToMake = false;
        }
        if (m_opening.logToTurnOn) {
            // Not tried again: the store works in its old journal mode. The
            // change needs the file to itself, which it has: the readers'
            // statements are made only after it.
            m_opening.logToTurnOn = false;
            if (!(m_db->executeUpdate(walJournalSQL) && m_db->executeUpdate(normalSyncSQL)))
                VLOG_WARN("%s keeps its journal mode; writes stay correct, only slower", m_path.c_str());
        }
    }
    if (m_opened) {
        if (auto failure = m_opened(*m_db, m_writeLock)) {
            pass.failure = std::move(*failure);
            return pass;
        }
    }
    pass.committed = true;
    return pass;
}

void XXUserDBWriter::finishOpen(const Pass& pass)
{
    bool logStuck = false;
    {
        std::lock_guard lock(m_lock);
        m_open = pass.committed;
        logStuck = passEndedLocked(pass.committed);
    }
    m_changed.notify_all();
    if (logStuck)
        VLOG_ERROR("%s could not make its tables (%s); the changes are kept and tried again", m_path.c_str(),
            pass.failure.c_str());
}

bool XXUserDBWriter::passEndedLocked(bool committed)
{
    ++m_passes;
    if (committed) {
        m_stuck = false;
        m_stuckLogged = false;
        m_pause = std::chrono::milliseconds(0);
        return false;
    }
    const bool first = !m_stuckLogged;
    m_stuck = m_stuckLogged = true;
    m_pause = std::clamp(m_pause * 2, firstRetry, longestRetry);
    m_retryAt = std::chrono::steady_clock::now() + m_pause;
    return first;
}

XXUserDBWriter::Pass XXUserDBWriter::writePass(const std::vector<Write>& batch)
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

bool XXUserDBWriter::writeUserLocked(int64_t userId, const UserRow& values)
{
    auto& statement = *m_storeUser;
    // All four parameters are bound below before the statement steps.
    Running running(statement, Running::Values::Keep);
    return statement.bindInt64(1, userId) && statement.bindTextOrNull(2, values.name)
        && bindNumberOrNull(statement, 3, values.phoneNum) && bindNumberOrNull(statement, 4, values.sexType)
        && ranToEnd(statement);
}

bool XXUserDBWriter::writeSongLocked(const XXMusicObj& song)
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

void XXUserDBWriter::finishPass(const std::vector<Write>& batch, const Pass& pass)
{
    const uint64_t last = batch.back().number;
    if (pass.committed) {
        // Both: a read holds the readers' lock from its look at the file to
        // its look at the changes, so it never sees a change in neither.
        std::scoped_lock lock(m_readLock, m_overlayLock);
        for (const auto& write : batch) {
            if (write.song) {
                auto found = m_songs.find(write.song->songid);
                if (found != m_songs.end() && found->second.number <= last)
                    m_songs.erase(found);
            } else {
                auto found = m_users.find(write.userId);
                if (found != m_users.end() && found->second.number <= last)
                    m_users.erase(found);
            }
        }
    }
    bool logStuck = false;
    {
        std::lock_guard lock(m_lock);
        if (pass.committed) {
            m_finished = last;
            m_refused += pass.refused;
        } else {
            // In front of what was handed over meanwhile, so the order holds.
            m_queue.insert(m_queue.begin(), batch.begin(), batch.end());
        }
        logStuck = passEndedLocked(pass.committed);
    }
    m_changed.notify_all();
    if (logStuck)
        VLOG_ERROR("%s could not take %zu changes (%s); they are kept and tried again", m_path.c_str(), batch.size(),
            pass.failure.c_str());
}
