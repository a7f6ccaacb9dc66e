#include "foundation/SQLiteDatabase.h"

#include "foundation/SQLiteCountedVfs.h"
#include "platform/Log.h"

#include <sqlite3.h>

std::unique_ptr<SQLiteDatabase> SQLiteDatabase::open(const std::filesystem::path& file, bool* notADatabase,
    Sharing sharing)
{
    if (notADatabase)
        *notADatabase = false;
    auto database = openWithFlags(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!database)
        return nullptr;
    // Before anything reads the file: the log's index is made at the first read.
    if (sharing == Sharing::Alone && !database->executeUpdate("PRAGMA locking_mode=EXCLUSIVE"))
        return nullptr;
    // SQLite reads the file only when a statement needs it; read the schema
    // now so that a file of another kind is refused here, not at first use.
    auto probe = database->prepare("SELECT count(*) FROM sqlite_master");
    if (!probe || probe->step() != SQLiteStatement::Result::Row) {
        const int code = sqlite3_errcode(database->m_db) & 0xff;
        if (notADatabase)
            *notADatabase = code == SQLITE_NOTADB || code == SQLITE_CORRUPT;
        return nullptr;
    }
    probe.reset();
    // A store whose pages are damaged still has a readable schema, but its
    // reads answer wrong (a looped tree gives rows many times over) and its
    // writes fail: it is refused as a damaged file is. The check reads every
    // page once, which a store of this size affords at launch.
    if (!database->quickCheck()) {
        if (notADatabase)
            *notADatabase = true;
        return nullptr;
    }
    return database;
}

std::unique_ptr<SQLiteDatabase> SQLiteDatabase::openForReading(const std::filesystem::path& file)
{
    return openWithFlags(file, SQLITE_OPEN_READONLY);
}

std::unique_ptr<SQLiteDatabase> SQLiteDatabase::openBeside(const std::filesystem::path& file,
    std::chrono::milliseconds busyWait)
{
    auto database = openWithFlags(file, SQLITE_OPEN_READWRITE);
    if (database) {
        sqlite3_busy_timeout(database->m_db, int(busyWait.count()));
        // Whichever connection closes while no other holds the file
        // checkpoints the log and syncs; that is the writer's work, on the
        // writer's thread, however idle the writer is at that moment.
        sqlite3_db_config(database->m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    }
    return database;
}

std::unique_ptr<SQLiteDatabase> SQLiteDatabase::openWithFlags(const std::filesystem::path& file, int flags)
{
    foundation::installCountedSQLiteVfs();
    sqlite3* db = nullptr;
    int result = sqlite3_open_v2(file.c_str(), &db, flags, nullptr);
    if (result != SQLITE_OK) {
        VLOG_ERROR("SQLite cannot open %s: %s", file.c_str(), db ? sqlite3_errmsg(db) : sqlite3_errstr(result));
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_extended_result_codes(db, 1);
    return std::unique_ptr<SQLiteDatabase>(new SQLiteDatabase(db, file));
}

bool SQLiteDatabase::quickCheck()
{
    auto check = prepare("PRAGMA quick_check");
    if (!check)
        return false;
    // One row "ok" when sound; else a row per fault found.
    if (check->step() != SQLiteStatement::Result::Row || check->stringForColumn(0) != std::optional<std::string>("ok")) {
        VLOG_ERROR("SQLite finds %s damaged: %s", m_path.c_str(),
                   check->stringForColumn(0).value_or(lastErrorMessage()).c_str());
        return false;
    }
    return check->step() == SQLiteStatement::Result::Done;
}

SQLiteDatabase::SQLiteDatabase(sqlite3* db, std::filesystem::path path)
    : m_db(db)
    , m_path(std::move(path))
{
}

SQLiteDatabase::~SQLiteDatabase()
{
    // Every statement belongs to an owner that outlives no database it used;
    // close_v2 still waits for a straggler instead of leaking the handle.
    sqlite3_close_v2(m_db);
}

bool SQLiteDatabase::executeUpdate(SQLiteSQL sql)
{
    auto statement = prepare(sql);
    if (!statement)
        return false;
    for (;;) {
        switch (statement->step()) {
        case SQLiteStatement::Result::Row:
            continue;
        case SQLiteStatement::Result::Done:
            return true;
        case SQLiteStatement::Result::Error:
            return false;
        }
    }
}

std::optional<SQLiteStatement> SQLiteDatabase::prepare(SQLiteSQL sql)
{
    sqlite3_stmt* statement = nullptr;
    int result = sqlite3_prepare_v2(m_db, sql.text().data(), int(sql.text().size()), &statement, nullptr);
    if (result != SQLITE_OK || !statement) {
        VLOG_ERROR("SQLite cannot compile \"%.*s\": %s (%d)", int(sql.text().size()), sql.text().data(),
            sqlite3_errmsg(m_db), sqlite3_extended_errcode(m_db));
        sqlite3_finalize(statement);
        return std::nullopt;
    }
    return SQLiteStatement(m_db, statement, sql);
}

int64_t SQLiteDatabase::changes() const
{
    return sqlite3_changes64(m_db);
}

int SQLiteDatabase::lastErrorCode() const
{
    return sqlite3_errcode(m_db) & 0xff;
}

std::string SQLiteDatabase::lastErrorMessage() const
{
    return sqlite3_errmsg(m_db);
}
