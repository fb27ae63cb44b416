/*
 * Stores skills with their embeddings in a SQLite file, and answers lookups and similarity
 * searches from it. An operation runs inside as_database_task, has connect create whatever part of
 * the schema is absent, then opens a connection that lasts only for that call; between calls the
 * object holds just the path and the clock. Operations other than the two that save first ask
 * has_file, and return empty or do nothing when there is no file. Searches go through scan_similar
 * and fall back to rank_all when it gives no result.
 */
#include "plumewise/core/index/vector_index.hpp"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "index/embedding_json.hpp"
#include "index/row_conversion.hpp"
#include "index/similarity_scan.hpp"
#include "index/sqlite_connection.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/index/embedding_math.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::core::index {

namespace fs = std::filesystem;

namespace {

// How long a statement waits for another connection's lock before it fails. The scan's worker
// connections use a wait of zero instead and hand their range back.
constexpr std::chrono::milliseconds kBusyTimeout{5000};

// A TEXT primary key leaves the table its separate integer rowid, which the similarity scan cuts
// into ranges. Declaring the table WITHOUT ROWID would break that scan.
constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS skills (\n"
    "    id TEXT PRIMARY KEY,\n"
    "    skill_path TEXT NOT NULL,\n"
    "    frontmatter_json TEXT NOT NULL,\n"
    "    embedding_json TEXT NOT NULL,\n"
    "    file_hash TEXT NOT NULL,\n"
    "    updated_at TEXT NOT NULL\n"
    ")";
constexpr const char* kCreateIndex = "CREATE INDEX IF NOT EXISTS idx_updated_at ON skills(updated_at)";
// A table of its own, so that the skills table stays as older indexes have it.
constexpr const char* kCreateRecordTable =
    "CREATE TABLE IF NOT EXISTS embedding_record (\n"
    "    id INTEGER PRIMARY KEY CHECK (id = 1),\n"
    "    model TEXT NOT NULL,\n"
    "    dimensions INTEGER NOT NULL\n"
    ")";
constexpr const char* kSelectRecord = "SELECT model, dimensions FROM embedding_record WHERE id = 1";
constexpr const char* kSaveRecord = "INSERT OR REPLACE INTO embedding_record (id, model, dimensions) VALUES (1, ?, ?)";
// Replacing deletes the old row and inserts a new one under a new rowid, so an updated skill
// normally moves to the end of the rowid order, which decides between equal scores in a search.
constexpr const char* kUpsert =
    "INSERT OR REPLACE INTO skills (id, skill_path, frontmatter_json, embedding_json, file_hash, updated_at)\n"
    "VALUES (?, ?, ?, ?, ?, ?)";
// The scan appends its own WHERE clause on rowid to this text, so it must end at the table name,
// with no WHERE or ORDER BY. The column order is fixed too: the scan and convert_row read the
// columns by position, and kSelectOne has to list them the same way.
constexpr const char* kSelectAll =
    "SELECT id, skill_path, frontmatter_json, embedding_json, file_hash, updated_at FROM skills";
constexpr const char* kSelectOne =
    "SELECT id, skill_path, frontmatter_json, embedding_json, file_hash, updated_at FROM skills WHERE id = ?";
constexpr const char* kDelete = "DELETE FROM skills WHERE id = ?";

[[noreturn]] void fail(std::string_view message, std::string_view reason) {
    throw ServiceError::custom(std::string(message) + std::string(reason));
}

// Runs `step`, and `then` with its result's failure text under `message`.
template <typename Step>
auto under(std::string_view message, Step step) {
    // Only SqliteError gets the prefix here; a ServiceError raised inside `step` passes through
    // with the message it already has. No return is needed after the handler because fail never
    // returns.
    try {
        return step();
    } catch (const SqliteError& error) {
        fail(message, error.what());
    }
}

// A failure that escapes an operation's own steps is reported as the failed worker it would be
// in a runtime with a blocking pool.
template <typename Operation>
auto as_database_task(Operation operation) {
    // The ServiceError handler stands first so that a failure already worded by an inner step
    // keeps its text. What reaches the second one is something no step foresaw, such as
    // std::bad_alloc.
    try {
        return operation();
    } catch (const ServiceError&) {
        throw;
    } catch (const std::exception& error) {
        fail("Database task failed: ", error.what());
    }
}

SqliteConnection open_database(const fs::path& path) {
    // SqliteConnection can be neither copied nor moved. This works because the lambda and `under`
    // each return the fresh object directly, so it is built in the caller's place; naming it in a
    // variable first would not compile.
    return under("Failed to open database: ", [&] { return SqliteConnection(path, kBusyTimeout); });
}

// Makes the folder, the file, the table and its index exist; run before every operation.
void connect(const fs::path& path) {
    // A bare file name such as index.db has no parent, and creating an empty path would fail. A
    // folder that already exists is no error.
    if (path.has_parent_path()) {
        std::error_code error;
        fs::create_directories(path.parent_path(), error);
        if (error) fail("Failed to create database directory: ", error.message());
    }
    SqliteConnection connection = open_database(path);
    under("Failed to create schema: ", [&] { connection.execute(kCreateTable); });
    // Needs the skills table from the line before. The connection closes when this function
    // returns, and the operation then opens its own.
    under("Failed to create index: ", [&] { connection.execute(kCreateIndex); });
    under("Failed to create schema: ", [&] { connection.execute(kCreateRecordTable); });
}

// Reading never creates the file: a search of a folder nobody indexed leaves nothing behind.
// A file whose presence cannot be told is opened, so that the open reports why.
bool has_file(const fs::path& path) {
    std::error_code error;
    return fs::status(path, error).type() != fs::file_type::not_found;
}

IndexedSkillRow row_from(const SqliteStatement& statement) { return convert_row(StatementRow(statement)); }

SqliteStatement select_all(SqliteConnection& connection) {
    return under("Failed to prepare query: ", [&] { return connection.prepare(kSelectAll); });
}

// Steps `statement` through all rows: true while there is one.
std::function<bool()> all_rows_of(SqliteStatement& statement) {
    // The returned function keeps a reference, so `statement` must outlive it. Its own `first`
    // flag picks the message: a failure on the first step is reported as a failed query, one on a
    // later step as a failed parse.
    return [&statement, first = true]() mutable {
        const char* message = first ? "Failed to query skills: " : "Failed to parse skill: ";
        first = false;
        return under(message, [&] { return statement.step(); });
    };
}

std::vector<IndexedSkillRow> read_all_rows(const fs::path& path) {
    SqliteConnection connection = open_database(path);
    SqliteStatement statement = select_all(connection);
    const std::function<bool()> next_row = all_rows_of(statement);
    std::vector<IndexedSkillRow> rows;
    while (next_row()) rows.push_back(row_from(statement));
    return rows;
}

// Every row scored and sorted: the order a score that is not a number leaves in place.
std::vector<ScoredSkillRow> rank_all(std::vector<IndexedSkillRow> rows, std::span<const float> query,
                                     std::size_t limit) {
    std::vector<ScoredSkillRow> scored;
    scored.reserve(rows.size());
    for (IndexedSkillRow& row : rows) {
        // Scored before the move below, which empties row.embedding.
        const float score = cosine_similarity(query, row.embedding);
        scored.push_back(ScoredSkillRow{std::move(row), score});
    }
    // A score that is not a number compares equal to every other, so it keeps its place.
    std::stable_sort(scored.begin(), scored.end(),
                     [](const ScoredSkillRow& a, const ScoredSkillRow& b) { return a.score > b.score; });
    // Cut only after sorting. Scores 0.2, 0.9, 0.5 with a limit of 2 leave 0.9 and 0.5; with a
    // limit of 0 nothing is left.
    if (scored.size() > limit) scored.resize(limit);
    return scored;
}

std::string path_text(const fs::path& path) { return foundation::text::to_utf8_lossy(path.native()); }

}  // namespace

VectorIndex::VectorIndex(fs::path db_path, Clock clock) : db_path_(std::move(db_path)), clock_(std::move(clock)) {}

void VectorIndex::upsert(std::string id, fs::path skill_path, nlohmann::json frontmatter,
                         std::vector<float> embedding, std::string file_hash) {
    as_database_task([&] {
        connect(db_path_);
        std::string frontmatter_json;
        try {
            // dump throws when a string in the frontmatter is not valid UTF-8. The database file
            // exists by now, but no row has been written.
            frontmatter_json = frontmatter.dump();
        } catch (const nlohmann::json::exception& error) {
            fail("Failed to serialize frontmatter: ", error.what());
        }
        const std::string embedding_json =
            with_context("Failed to serialize embedding: ", [&] { return embedding_to_json(embedding); });
        const std::string updated_at = time::format_rfc3339_utc_offset(clock_());

        SqliteConnection connection = open_database(db_path_);
        under("Failed to insert skill: ", [&] {
            SqliteStatement statement = connection.prepare(kUpsert);
            // The order must match the column list in kUpsert, since values are bound by position
            // alone, counting from 1.
            const std::string values[] = {id, path_text(skill_path), frontmatter_json, embedding_json, file_hash,
                                          updated_at};
            for (int position = 1; const std::string& value : values) statement.bind_text(position++, value);
            // An insert yields no row, so the false returned here means success; failures throw.
            statement.step();
        });
    });
}

std::vector<ScoredSkillRow> VectorIndex::search_similar(std::span<const float> query, std::size_t limit) {
    return as_database_task([&] {
        if (!has_file(db_path_)) return std::vector<ScoredSkillRow>{};
        // Creating the tables even for a read lets a file that lacks them, such as an empty one,
        // give no rows instead of a failed query.
        connect(db_path_);
        std::optional<std::vector<ScoredSkillRow>> best;
        {
            // The inner scope closes this connection before the fallback opens another, so `best`
            // is declared outside it. The fallback is therefore a separate read, outside the
            // scan's transaction.
            SqliteConnection connection = open_database(db_path_);
            best = scan_similar(connection, kSelectAll, query, limit);
        }
        // Rare (sums beyond the range of a float give a score that is not a number): read the
        // rows again and sort them all.
        if (!best) return rank_all(read_all_rows(db_path_), query, limit);
        // Moves the rows out of the optional, which would otherwise be copied, embeddings
        // included.
        return std::move(*best);
    });
}

std::optional<IndexedSkillRow> VectorIndex::get(std::string_view id) {
    // The return type is spelled out because the branches return nullopt and a row, from which no
    // common type could be deduced.
    return as_database_task([&]() -> std::optional<IndexedSkillRow> {
        if (!has_file(db_path_)) return std::nullopt;
        connect(db_path_);
        SqliteConnection connection = open_database(db_path_);
        SqliteStatement statement = under("Failed to prepare query: ", [&] { return connection.prepare(kSelectOne); });
        const bool found = under("Failed to query skill: ", [&] {
            statement.bind_text(1, id);
            return statement.step();
        });
        if (!found) return std::nullopt;
        // Reads the statement's current row, so it is valid only after the step above found one.
        return row_from(statement);
    });
}

void VectorIndex::remove(std::string_view id) {
    as_database_task([&] {
        if (!has_file(db_path_)) return;
        connect(db_path_);
        SqliteConnection connection = open_database(db_path_);
        under("Failed to delete skill: ", [&] {
            SqliteStatement statement = connection.prepare(kDelete);
            statement.bind_text(1, id);
            // An id that is not in the table deletes nothing and is no failure.
            statement.step();
        });
    });
}

std::vector<IndexedSkillRow> VectorIndex::get_all() {
    return as_database_task([&] {
        if (!has_file(db_path_)) return std::vector<IndexedSkillRow>{};
        connect(db_path_);
        return read_all_rows(db_path_);
    });
}

std::optional<EmbeddingRecord> VectorIndex::embedding_record() {
    return as_database_task([&]() -> std::optional<EmbeddingRecord> {
        if (!has_file(db_path_)) return std::nullopt;
        connect(db_path_);
        SqliteConnection connection = open_database(db_path_);
        return under("Failed to query the embedding record: ", [&]() -> std::optional<EmbeddingRecord> {
            SqliteStatement statement = connection.prepare(kSelectRecord);
            // No row means that no record has been saved yet.
            if (!statement.step()) return std::nullopt;
            const std::optional<std::int64_t> dimensions = statement.column_integer(1);
            // A record that does not read is none: the next rebuild writes it again.
            if (!dimensions || *dimensions < 0) return std::nullopt;
            // The cast relies on the check above: -1 would turn into a huge unsigned size. Zero
            // passes and is returned as it is.
            return EmbeddingRecord{.model = statement.column_text(0), .dimensions = static_cast<std::size_t>(*dimensions)};
        });
    });
}

void VectorIndex::save_embedding_record(const EmbeddingRecord& record) {
    as_database_task([&] {
        connect(db_path_);
        SqliteConnection connection = open_database(db_path_);
        // The statement writes id 1 each time and the table's CHECK permits no other, so saving
        // replaces the single record and never adds a second.
        under("Failed to save the embedding record: ", [&] {
            SqliteStatement statement = connection.prepare(kSaveRecord);
            statement.bind_text(1, record.model);
            statement.bind_integer(2, static_cast<std::int64_t>(record.dimensions));
            statement.step();
        });
    });
}

}  // namespace plumewise::core::index
