// The index scan of a local search over 10,000 rows of 1536-component embeddings, against
// SQLite reading the same rows' columns and nothing more: the floor of a scan that reads them.

#include <sqlite3.h>

#include <stdexcept>
#include <string>

#include "bench_fixtures.hpp"
#include "plumewise/core/index/vector_index.hpp"
#include "plumewise/foundation/text/float_text.hpp"
#include "ratio_table.hpp"

namespace plumewise::bench {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kComponents = 1536;

// Accepts the two codes a successful sqlite3_step returns as well as SQLITE_OK, so one helper
// serves open, prepare, bind and step.
void check(int result, sqlite3* db) {
    if (result != SQLITE_OK && result != SQLITE_DONE && result != SQLITE_ROW) throw std::runtime_error(sqlite3_errmsg(db));
}

// Builds a JSON array, the form both the stored rows and the query start from. A call advances the
// shared generator by a whole vector, so adding or moving calls changes the data that follows.
std::string embedding_text(Generator& generator) {
    std::uniform_real_distribution<float> component(-1.0F, 1.0F);
    std::string text = "[";
    for (std::size_t i = 0; i < kComponents; ++i) {
        if (i > 0) text += ',';
        text += foundation::text::shortest_float_text(component(generator));
    }
    return text + "]";
}

// The rows as the store writes them, inserted in one transaction (the store's own upsert opens
// the file twice per row, which takes minutes for this many).
struct IndexFile {
    IndexFile() {
        {  // the store's own tables, which only a write makes
            // The inner scope destroys the store before the file is opened directly below. The
            // seed row is there only to have the tables made, and is taken out again before the
            // bulk rows go in.
            core::index::VectorIndex store(path);
            store.upsert("seed", path.parent_path(), nlohmann::json::object(), {1.0F}, "");
            store.remove("seed");
        }
        Generator generator(kSeed);
        sqlite3* db = nullptr;
        check(sqlite3_open(path.c_str(), &db), db);
        check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
        sqlite3_stmt* insert = nullptr;
        // No column names are given, so the six values must stand in the table's own column order.
        check(sqlite3_prepare_v2(db, "INSERT INTO skills VALUES (?, ?, ?, ?, ?, ?)", -1, &insert, nullptr), db);
        for (std::size_t i = 1; i <= sized(10000, 20); ++i) {
            const std::string id = "skill-" + std::to_string(i);
            const std::string values[] = {id,
                                          (folder.path() / id).string(),
                                          nlohmann::json{{"description", words(generator, 60)}, {"name", id}}.dump(),
                                          embedding_text(generator),
                                          std::string(64, 'a'),
                                          "2026-12-16T04:00:00.123+00:00"};
            for (int column = 0; column < 6; ++column) {
                const std::string& value = values[column];
                // Parameters count from 1, hence column + 1. SQLITE_TRANSIENT makes SQLite copy
                // the text, so the binding does not depend on the lifetime of values, which ends
                // with each row.
                check(sqlite3_bind_text(insert, column + 1, value.data(), static_cast<int>(value.size()),
                                        SQLITE_TRANSIENT),
                      db);
            }
            check(sqlite3_step(insert), db);
            // A stepped statement must be reset before it can be bound again. Old bindings survive
            // the reset, but the next row overwrites all six.
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
        sqlite3_close(db);
        // Drawn from the same generator after the last row, so the query is reproducible from the
        // seed and has as many components as the rows.
        query = nlohmann::json::parse(embedding_text(generator)).get<std::vector<float>>();
    }
    // Must stay declared before path, whose initialiser calls folder.path(); members are
    // initialised in this order, and before the constructor body uses them.
    TempFolder folder;
    fs::path path = folder.path() / "index.db";
    std::vector<float> query;
};

// Built on the first call and then shared, so both measures read the same rows. The benchmarks
// call it ahead of their timed loops, which keeps the slow inserts out of the times.
const IndexFile& index_file() {
    static const IndexFile file;
    return file;
}

void BM_SearchSimilar(benchmark::State& state) {
    const IndexFile& file = index_file();
    core::index::VectorIndex index(file.path);
    for (auto _ : state) benchmark::DoNotOptimize(index.search_similar(file.query, 10));
}

void BM_SqliteReadRows(benchmark::State& state) {
    const IndexFile& file = index_file();
    for (auto _ : state) {
        sqlite3* db = nullptr;
        // Without SQLITE_OPEN_CREATE a missing file is an error instead of a new empty database.
        // Opening, preparing and closing all lie inside the loop and count towards the floor.
        check(sqlite3_open_v2(file.path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), db);
        sqlite3_stmt* select = nullptr;
        check(sqlite3_prepare_v2(db,
                                 "SELECT id, skill_path, frontmatter_json, embedding_json, file_hash, updated_at "
                                 "FROM skills",
                                 -1, &select, nullptr),
              db);
        std::size_t bytes = 0;
        while (sqlite3_step(select) == SQLITE_ROW) {
            for (int column = 0; column < 6; ++column) {
                // Fetching the text before its length makes the byte count that of the text form.
                // Handing both to DoNotOptimize keeps the reads from being dropped as unused.
                benchmark::DoNotOptimize(sqlite3_column_text(select, column));
                bytes += static_cast<std::size_t>(sqlite3_column_bytes(select, column));
            }
        }
        sqlite3_finalize(select);
        sqlite3_close(db);
        benchmark::DoNotOptimize(bytes);
    }
}

BENCHMARK(BM_SearchSimilar)->Apply(measure_settings);
BENCHMARK(BM_SqliteReadRows)->Apply(measure_settings);

// The two BM_ strings must equal the registered function names, or print_table finds no times and
// leaves the row out. With a goal of 1.3, a floor of 100 ms and a search of 125 ms give 1.25,
// which is met; 140 ms is missed.
const DeclarePair kSearch({"search_similar, 10,000 rows of 1536 components", "BM_SearchSimilar",
                           "SQLite reading the same rows", "BM_SqliteReadRows", 1.3});

}  // namespace
}  // namespace plumewise::bench
