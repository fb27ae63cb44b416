#pragma once

// A thin owner of one libsqlite3 connection and its prepared statements. Values are bound by
// position only, so no outside text ever becomes part of a statement.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace plumewise::core::index {

/// A failure reported by SQLite; what() is SQLite's own text.
class SqliteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// One prepared statement, finalised when it goes away.
class SqliteStatement {
public:
    SqliteStatement(sqlite3* connection, sqlite3_stmt* statement) : connection_(connection), statement_(statement) {}
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    /// Binds `value` as text to the 1-based parameter `position`.
    void bind_text(int position, std::string_view value);
    void bind_integer(int position, std::int64_t value);
    /// Runs to the next row: true when there is one, false when the statement is done.
    bool step();
    /// The 0-based column of the current row, which must hold text.
    std::string column_text(int column) const { return std::string(column_view(column)); }
    /// The same text without a copy, valid until the next step.
    std::string_view column_view(int column) const;
    /// The column as an integer; none when it is NULL.
    std::optional<std::int64_t> column_integer(int column) const;

private:
    [[noreturn]] void fail() const;

    sqlite3* connection_;
    sqlite3_stmt* statement_;
};

/// One connection, closed when it goes away.
class SqliteConnection {
public:
    enum class Access { ReadWrite, ReadOnly };

    /// Opens `path` for reading and writing, creating the file when missing (or, read-only, an
    /// existing file), with a busy wait of `busy_timeout` and no other setting.
    SqliteConnection(const std::filesystem::path& path, std::chrono::milliseconds busy_timeout,
                     Access access = Access::ReadWrite);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    /// Runs one statement that takes no parameters.
    void execute(const char* sql);
    SqliteStatement prepare(const char* sql);
    /// The file of the main database.
    std::filesystem::path file() const;

private:
    sqlite3* connection_ = nullptr;
};

}  // namespace plumewise::core::index
