#include "plumewise/core/index/vector_index.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <thread>

#include "index/embedding_json.hpp"
#include "index/sqlite_connection.hpp"
#include "plumewise/core/index/embedding_math.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::index {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

time::UtcTime at(std::chrono::nanoseconds since_midnight) {
    return time::UtcTime(std::chrono::sys_days(std::chrono::year(2025) / 1 / 2)) + since_midnight;
}

std::string failure_text(const auto& call) {
    try {
        call();
    } catch (const ServiceError& error) {
        EXPECT_EQ(error.kind(), ServiceError::Kind::Custom) << error.what();
        return error.what();
    }
    return "(no error)";
}

class VectorIndexTest : public ::testing::Test {
protected:
    fs::path db_path() const { return scratch_.path() / "skills/.plumewise/index.db"; }

    VectorIndex index_at(std::vector<time::UtcTime> times = {at(1h)}) const {
        auto next = std::make_shared<std::size_t>(0);
        return VectorIndex(db_path(), [times, next] { return times[std::min((*next)++, times.size() - 1)]; });
    }

    // An index whose file and tables exist and hold no row, for rows written past the store.
    VectorIndex created_index() const {
        VectorIndex index = index_at();
        add(index, "seed", {1});
        index.remove("seed");
        return index;
    }

    void add(VectorIndex& index, const std::string& id, std::vector<float> embedding) const {
        index.upsert(id, scratch_.path() / "skills" / id, {{"name", id}}, std::move(embedding), "hash-" + id);
    }

    // Writes a row as another program could have, past the store's own checks.
    void insert_raw(const std::string& id, const std::string& embedding_json, const std::string& updated_at) const {
        insert_raw_rows({{id, embedding_json, updated_at}});
    }

    // Rows of id, embedding text and time, in one transaction.
    void insert_raw_rows(const std::vector<std::array<std::string, 3>>& rows) const {
        SqliteConnection connection(db_path(), 5000ms);
        connection.execute("BEGIN");
        for (const auto& [id, embedding_json, updated_at] : rows) {
            SqliteStatement statement = connection.prepare("INSERT INTO skills VALUES (?, ?, ?, ?, ?, ?)");
            const std::string values[] = {id, "/skills/" + id, "{}", embedding_json, "hash", updated_at};
            for (int position = 1; const std::string& value : values) statement.bind_text(position++, value);
            statement.step();
        }
        connection.execute("COMMIT");
    }

    std::vector<std::string> column(const std::string& sql) const {
        SqliteConnection connection(db_path(), 5000ms);
        SqliteStatement statement = connection.prepare(sql.c_str());
        std::vector<std::string> values;
        while (statement.step()) values.push_back(statement.column_text(0));
        return values;
    }

    testing::ScratchDir scratch_;
};

// A search of a folder nobody indexed must leave no file behind.
TEST_F(VectorIndexTest, ReadsCreateNothingAndTheFirstWriteCreatesFolderFileTablesAndIndex) {
    VectorIndex index = index_at();
    EXPECT_TRUE(index.get_all().empty());
    EXPECT_EQ(index.get("missing"), std::nullopt);
    EXPECT_TRUE(index.search_similar(std::vector<float>{1}, 10).empty());
    EXPECT_EQ(index.embedding_record(), std::nullopt);
    EXPECT_NO_THROW(index.remove("missing"));
    EXPECT_FALSE(fs::exists(db_path().parent_path()));

    add(index, "first", {1});
    EXPECT_TRUE(fs::is_regular_file(db_path()));
    EXPECT_EQ(column("SELECT name FROM sqlite_master ORDER BY name"),
              (std::vector<std::string>{"embedding_record", "idx_updated_at", "skills", "sqlite_autoindex_skills_1"}));
    EXPECT_EQ(index.embedding_record(), std::nullopt);
}

// The record sits beside the skills table, which stays as older indexes have it.
TEST_F(VectorIndexTest, TheEmbeddingRecordIsOneRowThatASaveReplaces) {
    VectorIndex index = index_at();
    index.save_embedding_record({.model = "small", .dimensions = 64});
    index.save_embedding_record({.model = "large", .dimensions = 3072});
    EXPECT_EQ(index.embedding_record(), (EmbeddingRecord{.model = "large", .dimensions = 3072}));
    EXPECT_EQ(column("SELECT model || ' ' || dimensions FROM embedding_record"), std::vector<std::string>{"large 3072"});
    EXPECT_TRUE(index.get_all().empty());

    // An index from before the record: its file opens, and it has none.
    fs::remove(db_path());
    {
        SqliteConnection connection(db_path(), 5000ms);
        connection.execute("CREATE TABLE skills (id TEXT PRIMARY KEY, skill_path TEXT NOT NULL, frontmatter_json TEXT NOT "
                           "NULL, embedding_json TEXT NOT NULL, file_hash TEXT NOT NULL, updated_at TEXT NOT NULL)");
    }
    insert_raw("old", "[1,0]", "2025-01-02T01:00:00+00:00");
    EXPECT_EQ(index.embedding_record(), std::nullopt);
    EXPECT_EQ(index.get_all().size(), 1U);
}

TEST_F(VectorIndexTest, UpsertWritesTheColumnsAndReplacesTheWholeRow) {
    VectorIndex index = index_at({at(3h + 4min + 5s + 250ms), at(5h)});
    index.upsert("pdf", scratch_.path() / "skills/pdf", {{"name", "PDF"}, {"author", nullptr}, {"b", {1, 2}}},
                 {0.1F, -1.0F, 1e-5F, 3.4028235e38F}, "first");
    EXPECT_EQ(column("SELECT frontmatter_json || ' ' || embedding_json || ' ' || updated_at FROM skills"),
              std::vector<std::string>{
                  R"({"author":null,"b":[1,2],"name":"PDF"} [0.1,-1,1e-05,3.4028235e+38] 2025-01-02T03:04:05.250+00:00)"});

    index.upsert("pdf", scratch_.path() / "elsewhere", {{"name", "Other"}}, {0.5F}, "second");

    const IndexedSkillRow expected{.id = "pdf",
                                   .skill_path = scratch_.path() / "elsewhere",
                                   .frontmatter = {{"name", "Other"}},
                                   .embedding = {0.5F},
                                   .file_hash = "second",
                                   .updated_at = at(5h)};
    EXPECT_EQ(index.get("pdf"), expected);
    EXPECT_EQ(index.get_all(), std::vector<IndexedSkillRow>{expected});
    EXPECT_EQ(column("SELECT updated_at FROM skills"), std::vector<std::string>{"2025-01-02T05:00:00+00:00"});
}

TEST_F(VectorIndexTest, RemoveDeletesOnlyThatRow) {
    VectorIndex index = index_at();
    add(index, "a", {1});
    add(index, "b", {1});
    index.remove("a");
    EXPECT_EQ(index.get("a"), std::nullopt);
    ASSERT_EQ(index.get_all().size(), 1U);
    EXPECT_EQ(index.get_all()[0].id, "b");
}

TEST_F(VectorIndexTest, SearchRanksByCosineKeepingReadOrderForEqualScores) {
    VectorIndex index = index_at();
    add(index, "across", {0, 1});
    add(index, "along", {2, 0});
    add(index, "between", {1, 1});
    add(index, "empty", {});
    add(index, "also-along", {3, 0});
    add(index, "longer", {1, 0, 0});

    const auto ranked = [&](std::vector<float> query, std::size_t limit) {
        std::vector<std::pair<std::string, float>> result;
        for (const ScoredSkillRow& scored : index.search_similar(query, limit)) {
            result.emplace_back(scored.row.id, scored.score);
        }
        return result;
    };
    using Ranking = std::vector<std::pair<std::string, float>>;
    const float half = 1.0F / (std::sqrt(1.0F) * std::sqrt(2.0F));
    EXPECT_EQ(ranked({1, 0}, 100), (Ranking{{"along", 1}, {"also-along", 1}, {"between", half},
                                            {"across", 0}, {"empty", 0}, {"longer", 0}}));
    EXPECT_EQ(ranked({1, 0}, 2), (Ranking{{"along", 1}, {"also-along", 1}}));
    EXPECT_TRUE(ranked({1, 0}, 0).empty());
    EXPECT_EQ(ranked({0, 0}, 3), (Ranking{{"across", 0}, {"along", 0}, {"between", 0}}));
    EXPECT_EQ(ranked({1, 2, 3, 4}, 3), (Ranking{{"across", 0}, {"along", 0}, {"between", 0}}));
    EXPECT_EQ(ranked({-1, 0}, 2), (Ranking{{"across", 0}, {"empty", 0}}));
}

// What the search must equal: every row scored and stably sorted by descending score, then cut.
std::vector<std::pair<std::string, std::uint32_t>> sorted_ranking(std::vector<IndexedSkillRow> rows,
                                                                  const std::vector<float>& query, std::size_t limit) {
    std::vector<std::pair<std::string, float>> scored;
    for (const IndexedSkillRow& row : rows) scored.emplace_back(row.id, cosine_similarity(query, row.embedding));
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::vector<std::pair<std::string, std::uint32_t>> ranking;
    for (const auto& [id, score] : scored) ranking.emplace_back(id, std::bit_cast<std::uint32_t>(score));
    if (ranking.size() > limit) ranking.resize(limit);
    return ranking;
}

std::vector<std::pair<std::string, std::uint32_t>> ranking_of(const std::vector<ScoredSkillRow>& hits) {
    std::vector<std::pair<std::string, std::uint32_t>> ranking;
    for (const ScoredSkillRow& hit : hits) ranking.emplace_back(hit.row.id, std::bit_cast<std::uint32_t>(hit.score));
    return ranking;
}

// Enough rows for many batches of the parallel scan, with many equal scores.
std::vector<std::array<std::string, 3>> many_rows(std::size_t count, float largest) {
    std::mt19937 generator(7);
    const float components[] = {-1, 0, 1, 2, largest};
    std::vector<std::array<std::string, 3>> rows;
    for (std::size_t i = 0; i < count; ++i) {
        std::vector<float> embedding(i % 97 == 0 ? 3 : 4);
        for (float& value : embedding) value = components[generator() % std::size(components)];
        rows.push_back({"row-" + std::to_string(i), embedding_to_json(embedding), "2025-01-01T00:00:00+00:00"});
    }
    return rows;
}

TEST_F(VectorIndexTest, SearchOverManyRowsRanksAsSortingEveryRowWould) {
    // 3e38 makes sums overflow, and an infinity over an infinity is a score that is not a number.
    for (const float largest : {3.0F, 3e38F}) {
        fs::remove_all(db_path().parent_path());
        VectorIndex index = created_index();
        insert_raw_rows(many_rows(3000, largest));
        const std::vector<IndexedSkillRow> rows = index.get_all();
        for (const std::vector<float>& query : {std::vector<float>{1, 2, 0, -1}, std::vector<float>{1, 1, 1, 1}}) {
            const bool unordered = std::ranges::any_of(
                rows, [&](const IndexedSkillRow& row) { return std::isnan(cosine_similarity(query, row.embedding)); });
            EXPECT_EQ(unordered, largest > 3) << "largest " << largest;
            for (const std::size_t limit : {0UL, 1UL, 10UL, 63UL, 64UL, 65UL, 1000UL, 5000UL}) {
                EXPECT_EQ(ranking_of(index.search_similar(query, limit)), sorted_ranking(rows, query, limit))
                    << "largest " << largest << ", limit " << limit;
            }
        }
    }
}

TEST_F(VectorIndexTest, SearchReadsEveryRowWhereverItsRowidLies) {
    const std::vector<std::vector<std::int64_t>> cases = {
        {std::numeric_limits<std::int64_t>::min(), -1, 0, 5, std::int64_t{1} << 62, std::numeric_limits<std::int64_t>::max()},
        {std::numeric_limits<std::int64_t>::max()},
        {-3, -2},
        {1, 2, 3, 1000000, 1000001},
    };
    for (const std::vector<std::int64_t>& rowids : cases) {
        fs::remove_all(db_path().parent_path());
        VectorIndex index = created_index();
        {
            SqliteConnection connection(db_path(), 5000ms);
            for (std::size_t i = 0; i < rowids.size(); ++i) {
                SqliteStatement statement = connection.prepare(
                    "INSERT INTO skills (rowid, id, skill_path, frontmatter_json, embedding_json, file_hash, updated_at) "
                    "VALUES (?, ?, '/skills/x', '{}', ?, 'hash', '2025-01-01T00:00:00+00:00')");
                statement.bind_integer(1, rowids[i]);
                statement.bind_text(2, "row-" + std::to_string(i));
                statement.bind_text(3, "[" + std::to_string(i % 3) + ",1]");
                statement.step();
            }
        }
        const std::vector<float> query = {1, 0};
        EXPECT_EQ(ranking_of(index.search_similar(query, 100)), sorted_ranking(index.get_all(), query, 100))
            << rowids.front();
    }
}

// The rows are read side by side on several connections: a writer that commits meanwhile must
// never leave a search with rows from before and after its commit.
TEST_F(VectorIndexTest, SearchSeesOneStateOfTheTableWhileAWriterCommits) {
    VectorIndex index = created_index();
    insert_raw_rows(many_rows(2000, 3));
    std::atomic<bool> writing = true;
    std::thread writer([&] {
        SqliteConnection connection(db_path(), 5000ms);
        for (int generation = 1; generation <= 20; ++generation) {
            connection.execute("BEGIN IMMEDIATE");
            connection.execute(
                ("UPDATE skills SET frontmatter_json = '{\"generation\":" + std::to_string(generation) + "}'").c_str());
            connection.execute("COMMIT");
        }
        writing = false;
    });
    std::set<int> generations_seen;
    bool last = false;
    for (int searches = 0; !last; ++searches) {
        // The last search starts once the writer is done, so it reads the last commit.
        last = !writing && searches >= 2;
        const std::vector<ScoredSkillRow> hits = index.search_similar(std::vector<float>{1, 2, 0, -1}, 5000);
        ASSERT_EQ(hits.size(), 2000U);
        std::set<int> generations;
        for (const ScoredSkillRow& hit : hits) generations.insert(hit.row.frontmatter.value("generation", 0));
        EXPECT_EQ(generations.size(), 1U) << "search " << searches;
        generations_seen.insert(generations.begin(), generations.end());
    }
    writer.join();
    EXPECT_TRUE(generations_seen.contains(20));
}

TEST_F(VectorIndexTest, SearchFailsWithTheFirstUnreadableRowInReadOrder) {
    const std::vector<std::vector<std::pair<std::size_t, std::string>>> cases = {
        {{0, "embedding"}},
        {{700, "embedding"}, {200, "time"}},
        {{1500, "time"}, {1501, "embedding"}},
        {{2999, "hash"}},
        {{40, "hash"}, {41, "time"}},
    };
    for (const auto& bad_rows : cases) {
        fs::remove_all(db_path().parent_path());
        VectorIndex index = created_index();
        std::vector<std::array<std::string, 3>> rows = many_rows(3000, 3);
        for (const auto& [position, column] : bad_rows) {
            if (column == "embedding") rows[position][1] = "[1,null,2]";
            if (column == "time") rows[position][2] = "yesterday";
        }
        insert_raw_rows(rows);
        for (const auto& [position, column] : bad_rows) {
            if (column != "hash") continue;
            SqliteConnection connection(db_path(), 5000ms);
            // A blob keeps its type in a TEXT column, where a number would turn into text.
            connection.execute(("UPDATE skills SET file_hash = X'07' WHERE id = 'row-" + std::to_string(position) + "'").c_str());
        }

        const std::string first_failure = failure_text([&] { index.get_all(); });
        EXPECT_TRUE(first_failure.starts_with("Failed to parse skill: ")) << bad_rows.front().first << first_failure;
        EXPECT_EQ(failure_text([&] { index.search_similar(std::vector<float>{1, 0, 0, 0}, 10); }), first_failure);
    }
}

TEST_F(VectorIndexTest, AnUnreadableRowFailsEveryReadThatMeetsIt) {
    VectorIndex index = index_at();
    add(index, "good", {1});
    insert_raw("bad-time", "[1]", "yesterday");
    insert_raw("bad-vector", "[1,null]", "2025-01-01T00:00:00+00:00");

    for (const std::string& id : {"bad-time", "bad-vector"}) {
        EXPECT_TRUE(failure_text([&] { index.get(id); }).starts_with("Failed to parse skill: ")) << id;
    }
    EXPECT_EQ(failure_text([&] { index.get("bad-vector"); }),
              "Failed to parse skill: expected a number at offset 3 of the embedding");
    EXPECT_TRUE(failure_text([&] { index.get_all(); }).starts_with("Failed to parse skill: "));
    EXPECT_TRUE(failure_text([&] { index.search_similar(std::vector<float>{1}, 10); }).starts_with("Failed to parse skill: "));
    EXPECT_TRUE(index.get("good"));
}

TEST_F(VectorIndexTest, RowTimesWithAnyOffsetReadAsUtc) {
    VectorIndex index = created_index();
    insert_raw("east", "[1]", "2025-01-02T03:00:00+02:00");
    EXPECT_EQ(index.get("east")->updated_at, at(1h));
}

TEST_F(VectorIndexTest, AVectorThatIsNotFiniteIsNeverStored) {
    VectorIndex index = index_at();
    add(index, "kept", {1});
    const std::pair<float, const char*> refusals[] = {
        {std::numeric_limits<float>::infinity(), "Failed to serialize embedding: value 1 (inf) is not a finite number"},
        {std::numeric_limits<float>::quiet_NaN(), "Failed to serialize embedding: value 1 (nan) is not a finite number"},
    };
    for (const auto& refusal : refusals) {
        EXPECT_EQ(failure_text([&] { add(index, "kept", {0.5F, refusal.first}); }), refusal.second);
    }
    EXPECT_EQ(index.get("kept")->embedding, std::vector<float>{1});
}

TEST_F(VectorIndexTest, FailuresToReachTheFileNameTheirStep) {
    scratch_.write("blocker", "a file where a folder should be");
    VectorIndex under_file(scratch_.path() / "blocker/index.db");
    EXPECT_TRUE(failure_text([&] { add(under_file, "x", {1}); }).starts_with("Failed to create database directory: "));

    fs::create_directories(scratch_.path() / "folder.db");
    VectorIndex at_folder(scratch_.path() / "folder.db");
    EXPECT_TRUE(failure_text([&] { at_folder.get("x"); }).starts_with("Failed to open database: "));

    scratch_.write("not-a-database.db", std::string(4096, 'x'));
    VectorIndex garbage(scratch_.path() / "not-a-database.db");
    EXPECT_TRUE(failure_text([&] { garbage.remove("x"); }).starts_with("Failed to create schema: "));
}

}  // namespace
}  // namespace plumewise::core::index
