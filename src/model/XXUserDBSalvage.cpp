#include "model/XXUserDBSalvage.h"

#include "foundation/SQLiteDatabase.h"
#include "platform/Files.h"
#include "platform/Log.h"

#include <algorithm>
#include <limits>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

// Reading what is sound out of a damaged store. A table is read in the order
// of its ids, as its tree gives it; an id that does not grow means the tree
// has looped back (a damaged one gave each row many times over), and a failed
// step means a page is unreadable: either ends the table's rows, so no row is
// taken twice and none is made up. A read goes on from the id after the last
// one copied (the least id at first).
constexpr SQLiteSQL salvageUsersSQL = "SELECT id,name,phoneNum,sexType,other FROM user WHERE id>=?1";
constexpr SQLiteSQL salvageSongsSQL = "SELECT id,name,artist,songurl,musicurl,dat FROM songs WHERE id>=?1";
// A row the asks stored while the salvage ran is newer than the one set
// aside, and a row copied before a kill is found again at the next launch:
// either way the row in the store stays.
constexpr SQLiteSQL restoreUserSQL = "INSERT OR IGNORE INTO user(id,name,phoneNum,sexType,other) VALUES(?,?,?,?,?)";
constexpr SQLiteSQL restoreSongSQL =
    "INSERT OR IGNORE INTO songs(id,name,artist,songurl,musicurl,dat) VALUES(?,?,?,?,?,?)";

// What a salvage copies at most out of one file set aside, over both tables. Far
// more than the client ever stores (users seen, songs downloaded); a store of a
// million songs copied whole took 17.5 s of CPU and 291 MB of writes. The rest
// stays in the file set aside.
constexpr size_t kSalvageRows = 20000;
constexpr size_t kSalvageBytes = 16 * 1024 * 1024;
// One slice: what the asks may wait behind while it is written.
constexpr size_t kSliceRows = 256;
constexpr size_t kSliceBytes = 256 * 1024;
// Copies waiting at once: a store set aside again before the copy out of the
// one before ended (a kill, then a store damaged anew) waits behind it, newest
// first. Far more than launches damage in a row; an older one beyond stays in
// its file, logged, and so does a marker's unreadable tail.
constexpr size_t kPendingCopies = 16;

constexpr bool kUserNumbers[] = {true, false, true, true, false};
constexpr bool kSongNumbers[] = {true, false, false, false, false, false};

// A value read out of the store set aside, kept until its slice is written.
struct Value {
    bool null = true;
    int64_t number = 0;
    std::string text;
};

bool isPlainFile(const std::filesystem::path& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

// How far the copy out of a store set aside got, kept beside the store after
// each slice. The report may lag the store by a slice (a kill between the
// two): that slice is then read again, and its rows stay as they are.
struct XXUserDBSalvage::Progress {
    std::string aside; // the file set aside, in the store's folder
    int table = 0; // 0 the users, 1 the songs, 2 over
    std::optional<int64_t> lastId; // of the table being read
    size_t users = 0;
    size_t songs = 0;
    size_t rowsLeft = kSalvageRows;
    size_t bytesLeft = kSalvageBytes;
    bool spent = false;

    std::string text() const
    {
        return aside + "\n" + std::to_string(table) + " " + (lastId ? "1 " + std::to_string(*lastId) : "0 0") + " " +
            std::to_string(users) + " " + std::to_string(songs) + " " + std::to_string(rowsLeft) + " " +
            std::to_string(bytesLeft) + " " + std::to_string(int(spent)) + "\n";
    }
    static std::string text(const std::vector<Progress>& copies)
    {
        std::string text;
        for (const auto& copy : copies)
            text += copy.text();
        return text;
    }
    static std::optional<Progress> read(std::istream& in)
    {
        Progress progress;
        int hasLast = 0;
        long long last = 0;
        int spent = 0;
        if (!std::getline(in, progress.aside) || progress.aside.empty() || progress.aside.find('/') != std::string::npos
            || !(in >> progress.table >> hasLast >> last >> progress.users >> progress.songs >> progress.rowsLeft
                    >> progress.bytesLeft >> spent)
            || progress.table < 0 || progress.table > 2 || progress.rowsLeft > kSalvageRows
            || progress.bytesLeft > kSalvageBytes)
            return std::nullopt;
        if (hasLast)
            progress.lastId = last;
        progress.spent = spent != 0;
        in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
        return progress;
    }
};

XXUserDBSalvage::XXUserDBSalvage(std::filesystem::path store)
    : m_store(std::move(store))
    , m_marker(m_store.string() + ".salvaging")
{
    const auto text = platform::files::readText(m_marker);
    if (!text)
        return;
    std::istringstream in(*text);
    bool dropped = false;
    while (in.peek() != std::istringstream::traits_type::eof()) {
        auto pending = Progress::read(in);
        if (!pending || m_pending.size() == kPendingCopies) {
            VLOG_ERROR("%s notes more than can be read; what it does not say stays aside", m_marker.c_str());
            dropped = true;
            break;
        }
        // One whose file set aside is gone has nothing left to read.
        if (isPlainFile(m_store.parent_path() / pending->aside))
            m_pending.push_back(std::move(*pending));
        else
            dropped = true;
    }
    if (dropped)
        saveMarker();
}

XXUserDBSalvage::~XXUserDBSalvage() = default;

bool XXUserDBSalvage::saveMarker()
{
    if (m_pending.empty())
        return platform::files::remove(m_marker);
    return platform::files::writeAtomic(m_marker, Progress::text(m_pending));
}

bool XXUserDBSalvage::setAside(const char* why)
{
    const auto earlier = m_pending;
    auto aside = platform::files::setAside(m_store, "corrupt", [&](const std::filesystem::path& target) {
        Progress progress;
        progress.aside = target.filename().string();
        if (m_pending.size() == kPendingCopies) {
            VLOG_ERROR("%s is not read again; it stays aside", m_pending.back().aside.c_str());
            m_pending.pop_back();
        }
        m_pending.insert(m_pending.begin(), progress);
        if (!saveMarker())
            VLOG_ERROR("Cannot write %s; what is read of %s is not read again after a kill", m_marker.c_str(),
                       m_store.c_str());
    });
    for (const char* companion : {"-journal", "-wal"}) {
        const std::filesystem::path path = m_store.string() + companion;
        if (platform::files::exists(path))
            platform::files::setAside(path);
    }
    platform::files::remove(m_store.string() + "-shm");
    if (!aside) {
        m_pending = earlier;
        saveMarker();
        return false;
    }
    VLOG_ERROR("%s is %s; kept aside as %s, starting a fresh store", m_store.c_str(), why, aside->c_str());
    return true;
}

void XXUserDBSalvage::start(SQLiteDatabase& db, std::mutex& lock)
{
    if (m_pending.empty() || m_thread.joinable())
        return;
    m_running = true;
    m_thread = std::jthread([this, &db, &lock](std::stop_token stop) { run(stop, db, lock); });
}

void XXUserDBSalvage::run(std::stop_token stop, SQLiteDatabase& db, std::mutex& lock)
{
    // The write statements of this thread, on the store's connection: made,
    // used and finished under the store's lock.
    std::optional<SQLiteStatement> writing[2];
    {
        std::lock_guard locked(lock);
        writing[0] = db.prepare(restoreUserSQL);
        writing[1] = db.prepare(restoreSongSQL);
    }
    bool failed = !writing[0] || !writing[1];
    // The newest copy first: the first row copied stays, and a row of a store
    // set aside later is newer than one of an earlier store.
    while (!failed && !m_pending.empty() && !stop.stop_requested()) {
        Progress& progress = m_pending.front();
        failed = !copy(stop, progress, db, lock, writing);
        if (progress.table != 2)
            continue;
        VLOG_ERROR("%zu users and %zu songs read from what could be read of %s%s", progress.users, progress.songs,
                   (m_marker.parent_path() / progress.aside).c_str(),
                   progress.spent ? "; the rest stays in the file set aside" : "");
        m_pending.erase(m_pending.begin());
        saveMarker();
    }
    {
        std::lock_guard locked(lock);
        writing[0].reset();
        writing[1].reset();
    }
    if (failed && !m_pending.empty())
        VLOG_ERROR("Cannot copy the rows of %s into %s; the next launch tries again",
                   (m_marker.parent_path() / m_pending.front().aside).c_str(), m_store.c_str());
    std::lock_guard running(m_runningLock);
    m_running = false;
    m_ended.notify_all();
}

bool XXUserDBSalvage::copy(std::stop_token stop, Progress& progress, SQLiteDatabase& db, std::mutex& lock,
                           std::optional<SQLiteStatement> (&writing)[2])
{
    const std::filesystem::path aside = m_marker.parent_path() / progress.aside;
    // The read statements, on a connection of this thread's own to the file
    // set aside.
    auto from = SQLiteDatabase::openForReading(aside);
    std::optional<SQLiteStatement> reading[2];
    if (from) {
        reading[0] = from->prepare(salvageUsersSQL);
        reading[1] = from->prepare(salvageSongsSQL);
    }
    const std::span<const bool> numbers[2] = {kUserNumbers, kSongNumbers};
    bool failed = false;
    bool started[2] = {false, false};
    std::vector<std::vector<Value>> slice;
    while (!failed && progress.table < 2 && !stop.stop_requested()) {
        const int table = progress.table;
        auto& read = reading[table];
        bool ended = !read; // the table itself is lost
        if (read && !started[table]) {
            started[table] = true;
            if (progress.lastId == std::numeric_limits<int64_t>::max())
                ended = true;
            else if (!read->bindInt64(1, progress.lastId ? *progress.lastId + 1 : std::numeric_limits<int64_t>::min()))
                ended = true;
        }
        // A slice is read off the lock: the asks wait behind its writing only.
        slice.clear();
        size_t sliceBytes = 0;
        while (!ended && slice.size() < kSliceRows && sliceBytes < kSliceBytes) {
            if (read->step() != SQLiteStatement::Result::Row) {
                ended = true;
                break;
            }
            if (progress.rowsLeft == 0 || progress.bytesLeft == 0) {
                progress.spent = true;
                ended = true;
                break;
            }
            const int64_t id = read->longLongIntForColumn(0);
            if (progress.lastId && id <= *progress.lastId) {
                ended = true;
                break;
            }
            std::vector<Value> row(numbers[table].size());
            size_t bytes = 0;
            for (size_t column = 0; column < row.size(); ++column) {
                Value& value = row[column];
                if (read->isNullColumn(int(column)))
                    continue;
                value.null = false;
                if (numbers[table][column]) {
                    value.number = read->longLongIntForColumn(int(column));
                    bytes += sizeof(int64_t);
                } else {
                    value.text = read->stringForColumn(int(column)).value_or(std::string());
                    bytes += value.text.size();
                }
            }
            progress.lastId = id;
            --progress.rowsLeft;
            progress.bytesLeft -= std::min(progress.bytesLeft, bytes);
            sliceBytes += bytes;
            slice.push_back(std::move(row));
        }
        if (!slice.empty()) {
            std::lock_guard locked(lock);
            auto& write = *writing[table];
            bool written = db.executeUpdate("BEGIN IMMEDIATE");
            for (const auto& row : slice) {
                if (!written)
                    break;
                for (size_t column = 0; column < row.size() && written; ++column) {
                    const Value& value = row[column];
                    const int index = int(column) + 1;
                    written = value.null ? write.bindNull(index)
                        : numbers[table][column] ? write.bindInt64(index, value.number)
                                                 : write.bindText(index, value.text);
                }
                written = written && write.step() == SQLiteStatement::Result::Done;
                write.reset();
            }
            if (!written || !db.executeUpdate("COMMIT")) {
                db.executeUpdate("ROLLBACK");
                failed = true;
                break;
            }
            (table == 0 ? progress.users : progress.songs) += slice.size();
        }
        if (ended) {
            read.reset();
            progress.table = progress.spent ? 2 : table + 1;
            progress.lastId.reset();
        }
        if (!saveMarker())
            VLOG_WARN("Cannot write %s; a kill now reads some rows of %s again", m_marker.c_str(), aside.c_str());
    }
    return !failed;
}

bool XXUserDBSalvage::wait(std::chrono::milliseconds bound)
{
    std::unique_lock lock(m_runningLock);
    return m_ended.wait_for(lock, bound, [this] { return !m_running; });
}
