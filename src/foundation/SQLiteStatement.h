// One compiled SQLite statement of fixed text. Values reach it only through its
// numbered parameters, never through the text, so names, URLs and other
// outside text cannot change what it does. Errors are logged with the
// statement's text (never its values). Used by one thread at a time, under
// the lock of whoever owns the database.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

// Statement text written into the program. The constructor runs at compile
// time, so only a literal can become one: text assembled at run time does not
// compile.
class SQLiteSQL {
public:
    template <std::size_t N>
    consteval SQLiteSQL(const char (&text)[N])
        : m_text(text, N - 1)
    {
    }

    std::string_view text() const { return m_text; }

private:
    std::string_view m_text;
};

class SQLiteStatement {
public:
    enum class Result { Row, Done, Error };

    SQLiteStatement(sqlite3* db, sqlite3_stmt* statement, SQLiteSQL sql);
    SQLiteStatement(SQLiteStatement&& other) noexcept;
    SQLiteStatement& operator=(SQLiteStatement&& other) noexcept;
    SQLiteStatement(const SQLiteStatement&) = delete;
    SQLiteStatement& operator=(const SQLiteStatement&) = delete;
    ~SQLiteStatement();

    // Parameters count from 1. False (logged) when the index is out of range.
    bool bindInt64(int index, int64_t value);
    bool bindText(int index, std::string_view text);
    // SQL NULL for an absent text.
    bool bindTextOrNull(int index, const std::optional<std::string>& text);
    bool bindNull(int index);

    // Row: a result row is ready; Done: the statement has run to its end;
    // Error: it failed (logged) and changed nothing.
    Result step();
    // Ready to run again with new values: ends the run (releasing the read
    // transaction of a query) and clears every parameter.
    void reset();
    // Ready to run again, the values of the last run still bound: for a
    // statement that binds every parameter before each run, where clearing
    // them is a per-row cost of a batch with no effect.
    void rewind();

    // Columns of the current row count from 0. NULL reads as 0 or as no text.
    bool isNullColumn(int column) const;
    int32_t intForColumn(int column) const;
    int64_t longLongIntForColumn(int column) const;
    // Bytes as stored, embedded zero bytes included.
    std::optional<std::string> stringForColumn(int column) const;

    std::string_view sql() const { return m_sql.text(); }

private:
    bool checkBind(int result, int index);
    void finalize();

    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_statement = nullptr;
    SQLiteSQL m_sql;
};
