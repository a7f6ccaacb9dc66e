// An open SQLite database file, closed when the object goes. Statements are
// compiled from fixed text (SQLiteSQL) and take their values as parameters.
// SQLite itself serialises the connection, but a sequence of statements that
// belongs together needs the owner's own lock: one thread at a time.
#pragma once

#include "foundation/SQLiteStatement.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

struct sqlite3;

class SQLiteDatabase {
public:
    // Opens the file, creating it when missing. Nothing when it cannot be
    // opened, is not a database or fails SQLite's quick check of its pages;
    // the reason is logged, and notADatabase (when given) tells a file of
    // another kind or a damaged one apart from a file that could not be
    // opened at all.
    // Alone: the connection takes the file for itself at its first read and
    // holds it until it closes (locking_mode=EXCLUSIVE), so a log in WAL mode
    // keeps its index in memory and needs no "-shm" file, which a full disk
    // cannot make or grow; no other connection can read the file meanwhile.
    enum class Sharing { Shared, Alone };
    static std::unique_ptr<SQLiteDatabase> open(const std::filesystem::path& file, bool* notADatabase = nullptr,
        Sharing sharing = Sharing::Shared);
    // Opens an existing file to read only, unchecked: for reading what is
    // still sound out of a damaged store. Its reads may fail or answer wrong.
    static std::unique_ptr<SQLiteDatabase> openForReading(const std::filesystem::path& file);
    // Opens a store another connection of this process has opened and
    // checked, unchecked, for queries beside that one's writes: in WAL mode
    // neither waits for the other. A query that meets the file locked (a
    // journal being recovered, or a store not in WAL mode mid-commit) waits
    // up to `busyWait` for it. Its close leaves the log to the writer's.
    static std::unique_ptr<SQLiteDatabase> openBeside(const std::filesystem::path& file,
        std::chrono::milliseconds busyWait);

    SQLiteDatabase(const SQLiteDatabase&) = delete;
    SQLiteDatabase& operator=(const SQLiteDatabase&) = delete;
    ~SQLiteDatabase();

    // Runs a statement that takes no values and returns no rows (the schema);
    // false when it fails (logged).
    bool executeUpdate(SQLiteSQL sql);
    // Nothing when the text does not compile against the schema (logged).
    std::optional<SQLiteStatement> prepare(SQLiteSQL sql);

    // Rows changed by the last INSERT or UPDATE that ran.
    int64_t changes() const;
    // SQLite's primary result code of the last failure (SQLITE_CONSTRAINT...).
    int lastErrorCode() const;
    std::string lastErrorMessage() const;
    const std::filesystem::path& path() const { return m_path; }

private:
    SQLiteDatabase(sqlite3* db, std::filesystem::path path);
    static std::unique_ptr<SQLiteDatabase> openWithFlags(const std::filesystem::path& file, int flags);
    // PRAGMA quick_check answered "ok" (the fault is logged otherwise).
    bool quickCheck();

    sqlite3* m_db = nullptr;
    std::filesystem::path m_path;
};
