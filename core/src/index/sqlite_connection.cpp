/*
 * Wraps the libsqlite3 C calls so that failing opens, prepares, binds and steps surface as
 * SqliteError. A connection prepares statements, which are bound, stepped and read row by row.
 * Statements must go away before their connection, since sqlite3_close refuses to close while one
 * is still unfinalised; declaring the connection first ensures this.
 */
#include "index/sqlite_connection.hpp"

#include <sqlite3.h>

#include "plumewise/foundation/platform/once.hpp"

namespace plumewise::core::index {

namespace {

// The library's memory statistics take one process-wide lock on every allocation, which the
// threads of a parallel scan would queue on; nothing here reads them. Only possible before the
// library's first use, so a process that used it already keeps them.
void configure_library_once() {
    static foundation::platform::Once once;
    once.call([] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

}  // namespace

SqliteStatement::~SqliteStatement() { sqlite3_finalize(statement_); }

void SqliteStatement::fail() const { throw SqliteError(sqlite3_errmsg(connection_)); }

void SqliteStatement::bind_text(int position, std::string_view value) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so `value` may be a temporary.
    if (sqlite3_bind_text(statement_, position, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT) !=
        SQLITE_OK) {
        fail();
    }
}

void SqliteStatement::bind_integer(int position, std::int64_t value) {
    if (sqlite3_bind_int64(statement_, position, value) != SQLITE_OK) fail();
}

bool SqliteStatement::step() {
    const int result = sqlite3_step(statement_);
    if (result == SQLITE_ROW) return true;
    if (result == SQLITE_DONE) return false;
    fail();
}

std::string_view SqliteStatement::column_view(int column) const {
    // The type is asked before the text is fetched, because sqlite3_column_text would convert a
    // number to text and return a null pointer for NULL.
    const int type = sqlite3_column_type(statement_, column);
    if (type != SQLITE_TEXT) {
        throw SqliteError("column " + std::to_string(column) + " (" + sqlite3_column_name(statement_, column) +
                          ") holds no text");
    }
    // Text first, length second: fetching the text may convert it, and the byte count then
    // describes the converted form, including any embedded zero bytes.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    return std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
}

std::optional<std::int64_t> SqliteStatement::column_integer(int column) const {
    // Without this test NULL would read as 0; min(rowid) of an empty table is such a NULL.
    if (sqlite3_column_type(statement_, column) == SQLITE_NULL) return std::nullopt;
    return sqlite3_column_int64(statement_, column);
}

SqliteConnection::SqliteConnection(const std::filesystem::path& path, std::chrono::milliseconds busy_timeout,
                                   Access access) {
    // Has to come before the open, which initialises the library.
    configure_library_once();
    const int flags = access == Access::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    const int opened = sqlite3_open_v2(path.c_str(), &connection_, flags, nullptr);
    if (opened != SQLITE_OK) {
        // A failed open may still hand out a connection, which carries the reason.
        std::string reason = connection_ != nullptr ? sqlite3_errmsg(connection_) : sqlite3_errstr(opened);
        // The destructor does not run when a constructor throws, so the handle is closed here,
        // after its message has been copied out. Closing null does nothing.
        sqlite3_close(connection_);
        throw SqliteError(reason);
    }
    sqlite3_busy_timeout(connection_, static_cast<int>(busy_timeout.count()));
}

SqliteConnection::~SqliteConnection() { sqlite3_close(connection_); }

void SqliteConnection::execute(const char* sql) {
    // One step only: a row the statement yields is dropped, and the temporary statement is
    // finalised at the end of this line.
    prepare(sql).step();
}

std::filesystem::path SqliteConnection::file() const { return sqlite3_db_filename(connection_, "main"); }

SqliteStatement SqliteConnection::prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(connection_, sql, -1, &statement, nullptr) != SQLITE_OK) {
        throw SqliteError(sqlite3_errmsg(connection_));
    }
    return SqliteStatement(connection_, statement);
}

}  // namespace plumewise::core::index
