/*
 * Owns one compiled SQLite statement: values are bound, step runs it row by row, the column
 * readers take the current row, and reset or rewind makes it ready to run again. Moving hands the
 * handle over and leaves the source null, so it is finalized once. Bind and step failures are
 * logged with the SQL text and come back as false or Result::Error.
 */
#include "foundation/SQLiteStatement.h"

#include "platform/Log.h"

#include <sqlite3.h>

#include <utility>

SQLiteStatement::SQLiteStatement(sqlite3* db, sqlite3_stmt* statement, SQLiteSQL sql)
    : m_db(db)
    , m_statement(statement)
    , m_sql(sql)
{
}

SQLiteStatement::SQLiteStatement(SQLiteStatement&& other) noexcept
    : m_db(std::exchange(other.m_db, nullptr))
    , m_statement(std::exchange(other.m_statement, nullptr))
    , m_sql(other.m_sql)
{
}

SQLiteStatement& SQLiteStatement::operator=(SQLiteStatement&& other) noexcept
{
    if (this != &other) {
        // The statement held so far is released first, or its handle would leak when overwritten.
        finalize();
        m_db = std::exchange(other.m_db, nullptr);
        m_statement = std::exchange(other.m_statement, nullptr);
        m_sql = other.m_sql;
    }
    return *this;
}

SQLiteStatement::~SQLiteStatement()
{
    finalize();
}

void SQLiteStatement::finalize()
{
    if (m_statement)
        sqlite3_finalize(m_statement);
    m_statement = nullptr;
}

bool SQLiteStatement::checkBind(int result, int index)
{
    if (result == SQLITE_OK)
        return true;
    VLOG_ERROR("SQLite cannot bind parameter %d of \"%.*s\": %s", index, int(sql().size()), sql().data(),
        sqlite3_errstr(result));
    return false;
}

bool SQLiteStatement::bindInt64(int index, int64_t value)
{
    return checkBind(sqlite3_bind_int64(m_statement, index, value), index);
}

bool SQLiteStatement::bindText(int index, std::string_view text)
{
    // A zero-length text must not pass a null pointer: SQLite would bind NULL.
    static const char empty[] = "";
    const char* bytes = text.empty() ? empty : text.data();
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the caller's text may go
    // away before step runs.
    return checkBind(sqlite3_bind_text64(m_statement, index, bytes, text.size(), SQLITE_TRANSIENT, SQLITE_UTF8),
        index);
}

bool SQLiteStatement::bindTextOrNull(int index, const std::optional<std::string>& text)
{
    return text ? bindText(index, *text) : bindNull(index);
}

bool SQLiteStatement::bindNull(int index)
{
    return checkBind(sqlite3_bind_null(m_statement, index), index);
}

SQLiteStatement::Result SQLiteStatement::step()
{
    int result = sqlite3_step(m_statement);
    if (result == SQLITE_ROW)
        return Result::Row;
    if (result == SQLITE_DONE)
        return Result::Done;
    VLOG_ERROR("SQLite statement \"%.*s\" failed: %s (%d)", int(sql().size()), sql().data(), sqlite3_errmsg(m_db),
        sqlite3_extended_errcode(m_db));
    return Result::Error;
}

void SQLiteStatement::reset()
{
    // The failure of the last run was logged by step(); reset repeats it.
    sqlite3_reset(m_statement);
    // sqlite3_reset keeps the bound values, so they are cleared apart; a parameter not bound again
    // then reads as NULL.
    sqlite3_clear_bindings(m_statement);
}

void SQLiteStatement::rewind()
{
    // The bindings stay, so the next step runs again with the same values.
    sqlite3_reset(m_statement);
}

bool SQLiteStatement::isNullColumn(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

int32_t SQLiteStatement::intForColumn(int column) const
{
    return sqlite3_column_int(m_statement, column);
}

int64_t SQLiteStatement::longLongIntForColumn(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

std::optional<std::string> SQLiteStatement::stringForColumn(int column) const
{
    if (isNullColumn(column))
        return std::nullopt;
    // The text is fetched before the length: fetching may convert the value, and
    // sqlite3_column_bytes then counts the converted bytes. An integer 42 gives "42" and length 2.
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    int length = sqlite3_column_bytes(m_statement, column);
    if (!bytes)
        return std::string();
    return std::string(bytes, size_t(length));
}
