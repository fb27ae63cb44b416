/*
 * Tests the local skill search by keyword, by vector and through the mode that picks between the
 * two. Skills have to be written to the scratch folder before a service is made from it, because
 * they are registered while the service is initialised. Index rows go straight into the service's
 * vector index, so the ranking test needs no skill files. Whether a service has an index and a
 * provider follows from the arguments of the folder's service(), and the mode test walks through
 * those combinations.
 */
#include "plumewise/core/search/local_search.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "plumewise/core/index/vector_index_service.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/testing/fake_embeddings.hpp"
#include "search_service.hpp"

namespace plumewise::core::search {
namespace {

namespace fs = std::filesystem;
using test::skill_md;

// Hands the caught error back by value so that a test can check both its kind and its text. An
// exception of another type passes through and fails the test by itself.
SearchError search_error(const std::function<void()>& search) {
    try {
        search();
    } catch (const SearchError& error) {
        return error;
    }
    // ASSERT macros and FAIL return without a value, so a function with a result has to record the
    // failure this way and still return some error.
    ADD_FAILURE() << "the search did not fail";
    return SearchError::config("none");
}

// Keeps the order of the hits, so one comparison checks ranking, count and membership together.
std::vector<std::string> ids_of(const std::vector<SearchResultItem>& items) {
    std::vector<std::string> ids;
    for (const SearchResultItem& item : items) ids.push_back(item.id);
    return ids;
}

class LocalSearchTest : public ::testing::Test {
protected:
    // Three indexed rows whose cosines to the query "pdf" are 1, 0.6 and 0.
    void index_rows(const service::PlumewiseService& service) const {
        // Needs a service made with a base URL, since the dereference relies on there being an
        // index.
        index::VectorIndexService& index = *service.vector_index();
        index.upsert("exact", folder_.skills() / "exact", {{"name", "Exact"}, {"description", "d"}, {"version", "2.0.0"}},
                     {1, 0, 0}, "h1");
        // The vector has length 1 (0.36 + 0.64), so its cosine to a query along the first axis is
        // its first component, 0.6. Name and description are deliberately not text.
        index.upsert("near", folder_.skills() / "near", {{"name", 7}, {"description", {"not", "text"}}}, {0.6F, 0.8F, 0},
                     "h2");
        index.upsert("far", folder_.skills() / "far", {{"name", "Far"}}, {0, 1, 0}, "h3");
    }

    test::SkillsFolder folder_;
    testing::FakeEmbeddings fake_{testing::EmbeddingMode::Exact, {"pdf", "git"}};
};

TEST_F(LocalSearchTest, KeywordHitsCarryTheRegisteredSkillAndSimilarityOne) {
    folder_.add_skill("review", skill_md("Code Review", "Reviews pull requests", "version: 1.2.0\n"));
    // The quotes reach the front matter as `name: ""`, an explicitly empty name.
    folder_.add_skill("plain", skill_md("\"\"", "Review without a name"));
    folder_.add_skill("other", skill_md("Other", "Plans sprints"));
    const auto service = folder_.service();

    const std::vector<SearchResultItem> items = search_local_keyword(*service, "review", 10);

    // An ASSERT, because the checks below index into the list.
    ASSERT_EQ(ids_of(items), (std::vector<std::string>{"review", "plain"}));
    // Fields not named here, such as repository and install_command, keep their defaults in the
    // expected item.
    EXPECT_EQ(items[0], (SearchResultItem{.id = "review",
                                          .name = "Code Review",
                                          .description = "Reviews pull requests",
                                          .source = "local",
                                          .similarity = 1.0F,
                                          .path = (folder_.skills() / "review").string(),
                                          .version = "1.2.0"}));
    EXPECT_EQ(items[1].name, "plain") << "an empty name shows the id";
    EXPECT_EQ(items[1].similarity, 1.0F) << "the text search's own rank does not reach the items";
}

TEST_F(LocalSearchTest, KeywordSearchGivesAtMostTenWhateverTheLimit) {
    // Twelve matching skills are two more than the cap: a limit of 50 yields min(50, 10) = 10, a
    // limit of 3 yields 3.
    for (int i = 0; i < 12; ++i) folder_.add_skill("pdf" + std::to_string(i), skill_md("pdf " + std::to_string(i), "x"));
    const auto service = folder_.service();
    EXPECT_EQ(search_local_keyword(*service, "pdf", 50).size(), 10u);
    EXPECT_EQ(search_local_keyword(*service, "pdf", 3).size(), 3u);
}

TEST_F(LocalSearchTest, SemanticHitsFollowTheIndexRanking) {
    // Both arguments matter: the URL brings the index that holds the rows, the provider embeds the
    // query.
    const auto service = folder_.service(fake_.base_url(), true);
    index_rows(*service);

    const std::vector<SearchResultItem> items = search_local_semantic(*service, "pdf", 10);

    // The row with cosine 0 is listed too, so low similarity alone does not drop a hit.
    ASSERT_EQ(ids_of(items), (std::vector<std::string>{"exact", "near", "far"}));
    EXPECT_EQ(items[0], (SearchResultItem{.id = "exact",
                                          .name = "Exact",
                                          .description = "d",
                                          .source = "local",
                                          .similarity = 1.0F,
                                          .path = (folder_.skills() / "exact").string(),
                                          .version = "2.0.0"}));
    EXPECT_EQ(items[1].name, "near") << "a name that is not text gives the row id";
    // Unlike the name, the description has no fallback and stays empty.
    EXPECT_EQ(items[1].description, std::nullopt);
    // Compares with a tolerance of a few rounding steps, as 0.6 and 0.8 have no exact float form.
    EXPECT_FLOAT_EQ(*items[1].similarity, 0.6F);
    EXPECT_EQ(items[2].version, std::nullopt);
    EXPECT_EQ(search_local_semantic(*service, "pdf", 1).size(), 1u);
}

TEST_F(LocalSearchTest, AutoModeFallsBackOnlyForMissingConfiguration) {
    // This skill tells the two routes apart: the keyword search finds it, while no row is ever put
    // into an index here.
    folder_.add_skill("pdf", skill_md("pdf", "Reads PDF files"));

    // No embedding settings, so no index: the keyword search answers without a word.
    const auto plain = folder_.service();
    // Similarity 1 marks a keyword hit.
    EXPECT_EQ(search_local(*plain, "pdf", 10, EmbeddingMode::Auto)[0].similarity, 1.0F);
    EXPECT_EQ(std::string(search_error([&] { search_local(*plain, "pdf", 10, EmbeddingMode::Required); }).what()),
              "Configuration error: Vector index service not available");

    // An index but no provider (no key).
    const auto keyless = folder_.service(fake_.base_url(), false);
    EXPECT_EQ(ids_of(search_local(*keyless, "pdf", 10, EmbeddingMode::Auto)), std::vector<std::string>{"pdf"});
    EXPECT_EQ(std::string(search_error([&] { search_local(*keyless, "pdf", 10, EmbeddingMode::Required); }).what()),
              "Configuration error: Embedding provider required but not configured for this service");

    // An empty index answers with nothing, and that answer stands.
    const auto indexed = folder_.service(fake_.base_url(), true);
    EXPECT_TRUE(search_local(*indexed, "pdf", 10, EmbeddingMode::Auto).empty());
    // The same service finds the skill by keyword, which shows that Auto did not fall back above.
    EXPECT_EQ(ids_of(search_local(*indexed, "pdf", 10, EmbeddingMode::Disabled)), std::vector<std::string>{"pdf"});

    // A failing endpoint is reported, not hidden behind the keyword search.
    fake_.script_failure(testing::EmbeddingFailure::Unauthorized);
    const SearchError failed = search_error([&] { search_local(*indexed, "pdf", 10, EmbeddingMode::Auto); });
    EXPECT_EQ(failed.kind(), SearchError::Kind::Validation);
    // rfind with position 0 can match only at the start, so this is a prefix check that leaves the
    // rest of the message open.
    EXPECT_EQ(std::string(failed.what()).rfind("Validation error: Failed to generate query embedding: OpenAI API error 401", 0),
              0u)
        << failed.what();
}

TEST_F(LocalSearchTest, AnUnreadableIndexFailsTheVectorSearch) {
    const auto service = folder_.service(fake_.base_url(), true);
    // A folder where the database file belongs: the index cannot be opened.
    fs::create_directories(folder_.skills() / ".plumewise/index.db");
    // The query embedding works here, so the failure carries the text of the later step, the
    // vector search.
    const SearchError failed = search_error([&] { search_local_semantic(*service, "pdf", 10); });
    EXPECT_EQ(std::string(failed.what()).rfind("Validation error: Vector search failed: ", 0), 0u) << failed.what();
}

}  // namespace
}  // namespace plumewise::core::search
