// The user store's rows as its queries and its writer both read and merge
// them: a user's given values, the song rules, the statement texts both
// connections compile, and the guard that ends a statement's run. Plain values
// and free functions; no lock, no thread. Not for anyone outside the store.
#pragma once

#include "foundation/SQLiteDatabase.h"
#include "model/XXMusicObj.h"

#include <cstdint>
#include <optional>
#include <string>

namespace userdb {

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

bool ranToEnd(SQLiteStatement& statement);

struct UserRow {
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

enum class Lookup { Found, Missing, Failed };
// Binds the id and steps once; on Found the statement stands on the row.
Lookup stepById(SQLiteStatement& statement, int64_t id);
// A song by id through a statement of findSongSQL's text, read into `song`.
Lookup findSongIn(SQLiteStatement& statement, int64_t songId, XXMusicObj* song);

// The row after the song was given; none when the stored one stays as it is.
std::optional<XXMusicObj> songAfter(const std::optional<XXMusicObj>& stored, const XXMusicObj& given);

} // namespace userdb
