#include "plumewise/core/index/reindex.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/index/openai_embedding_provider.hpp"
#include "plumewise/core/index/vector_index_service.hpp"
#include "plumewise/core/index/vector_index.hpp"
#include "plumewise/testing/fake_embeddings.hpp"
#include "plumewise/testing/reserved_port.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::index {
namespace {

namespace fs = std::filesystem;
using testing::EmbeddingFailure;

std::string skill_md(const std::string& name, const std::string& description) {
    return "---\nname: " + name + "\ndescription: " + description + "\n---\nBody\n";
}

class ReindexTest : public ::testing::Test {
protected:
    ReindexTest() { fs::create_directories(skills()); }

    fs::path skills() const { return scratch_.path() / "skills"; }
    void add_skill(const fs::path& folder, const std::string& text) const {
        scratch_.write(fs::path("skills") / folder / "SKILL.md", text);
    }

    // The resources a configured service hands out: the fake's embeddings and the index file of
    // the skills folder.
    ReindexResources resources(bool with_provider = true, bool with_index = true) const {
        ReindexResources made{.skills_dir = skills()};
        if (with_provider) made.provider = std::make_shared<OpenAiEmbeddingProvider>(fake_.base_url(), "m", "key");
        if (with_index) made.index = std::make_shared<VectorIndex>(skills() / ".plumewise" / "index.db");
        return made;
    }

    ReindexOutcome reindex(const ReindexResources& resources, std::vector<ReindexProgress>* events = nullptr) const {
        return reindex_skills_directory(resources, std::nullopt, [events](const ReindexProgress& event) {
            if (events != nullptr) events->push_back(event);
        });
    }

    static std::vector<std::string> ids(const ReindexResources& resources) {
        std::vector<std::string> found;
        for (const IndexedSkillRow& row : resources.index->get_all()) found.push_back(row.id);
        std::sort(found.begin(), found.end());
        return found;
    }

    std::vector<std::string> embedded_inputs(std::size_t from = 0) const {
        std::vector<std::string> inputs;
        const auto requests = fake_.requests();
        for (std::size_t i = from; i < requests.size(); ++i) {
            inputs.push_back(nlohmann::json::parse(requests[i].body).at("input"));
        }
        std::sort(inputs.begin(), inputs.end());
        return inputs;
    }

    testing::ScratchDir scratch_;
    testing::ScratchDir elsewhere_;
    testing::FakeEmbeddings fake_{testing::EmbeddingMode::Hashed};
};

TEST_F(ReindexTest, DoesNotRunWithoutProviderOrIndex) {
    add_skill("a", skill_md("A", "first"));
    EXPECT_EQ(reindex(resources(false)), (ReindexOutcome{false, 0, "no embedding provider configured"}));
    EXPECT_EQ(reindex(resources(true, false)), (ReindexOutcome{false, 0, "no vector index configured"}));
    EXPECT_EQ(fake_.calls(), 0U);
}

TEST_F(ReindexTest, FailsForAFolderThatIsMissingOrCannotBeListed) {
    const ReindexResources indexed = resources();
    try {
        reindex_skills_directory(indexed, scratch_.path() / "missing");
        FAIL() << "reindexed a missing folder";
    } catch (const ServiceError& error) {
        EXPECT_EQ(error.kind(), ServiceError::Kind::Config);
        EXPECT_EQ(std::string(error.what()),
                  "Configuration error: Skills directory does not exist: " + (scratch_.path() / "missing").string());
    }
    scratch_.write("plain-file", "not a folder");
    try {
        reindex_skills_directory(indexed, scratch_.path() / "plain-file");
        FAIL() << "reindexed a folder that cannot be listed";
    } catch (const ServiceError& error) {
        EXPECT_EQ(error.kind(), ServiceError::Kind::Io) << error.what();
    }
}

TEST_F(ReindexTest, IndexesWhatTheWalkFindsAndReportsEachFile) {
    add_skill("alpha", skill_md("Alpha", "first skill"));
    scratch_.write("skills/lower/skill.md", skill_md("Lower", "wrong case"));
    add_skill("outer/examples/nested", skill_md("Nested", "inside another skill"));
    scratch_.write("skills/SKILL.md", skill_md("Top", "lying in the skills folder"));
    elsewhere_.write("linked-target/SKILL.md", skill_md("Linked", "reached through a top-level link"));
    fs::create_directory_symlink(elsewhere_.path() / "linked-target", skills() / "linked");
    elsewhere_.write("deep-target/SKILL.md", skill_md("Deep", "behind a link below the top"));
    fs::create_directories(skills() / "outer");
    fs::create_directory_symlink(elsewhere_.path() / "deep-target", skills() / "outer/deep");
    elsewhere_.write("file-target.md", skill_md("File", "a linked SKILL.md"));
    fs::create_directories(skills() / "file-link");
    fs::create_symlink(elsewhere_.path() / "file-target.md", skills() / "file-link/SKILL.md");

    const ReindexResources indexed = resources();
    std::vector<ReindexProgress> events;
    const ReindexOutcome outcome = reindex(indexed, &events);
    EXPECT_EQ(outcome.count, 4U);
    EXPECT_EQ(outcome.total, 4U);
    EXPECT_TRUE(outcome.failures.empty());

    EXPECT_EQ(ids(indexed), (std::vector<std::string>{"alpha", "linked", "nested", "skills"}));
    ASSERT_EQ(events.size(), 4U);
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].current, i + 1);
        EXPECT_EQ(events[i].total, 4U);
    }
    const IndexedSkillRow alpha = *indexed.index->get("alpha");
    EXPECT_EQ(alpha.skill_path, skills() / "alpha");
    EXPECT_EQ(alpha.embedding, testing::hashed_embedding("Alpha\nfirst skill"));
    EXPECT_EQ(alpha.frontmatter, nlohmann::json::parse(R"({"allowed_tools":null,"author":null,"compatibility":null,
        "dependencies":null,"description":"first skill","license":null,"metadata":null,"name":"Alpha","version":null})"));
    EXPECT_EQ(alpha.file_hash.size(), 64U);
}

TEST_F(ReindexTest, EmbedsOnlyWhatChangedAndDropsWhatIsGone) {
    add_skill("alpha", skill_md("Alpha", "first"));
    add_skill("beta", skill_md("Beta", "second"));
    add_skill("gamma", skill_md("Gamma", "third"));
    const ReindexResources indexed = resources();
    EXPECT_EQ(reindex(indexed).count, 3U);

    const ReindexOutcome again = reindex(indexed);
    EXPECT_EQ(again.count, 0U);
    EXPECT_EQ(again.unchanged, 3U);
    EXPECT_EQ(fake_.calls(), 3U);

    const time::UtcTime before = indexed.index->get("beta")->updated_at;
    add_skill("beta", skill_md("Beta", "second!"));
    EXPECT_EQ(reindex(indexed).count, 1U);
    EXPECT_EQ(embedded_inputs(3), std::vector<std::string>{"Beta\nsecond!"});
    EXPECT_GT(indexed.index->get("beta")->updated_at, before);

    fs::rename(skills() / "gamma", skills() / "delta");
    fs::remove_all(skills() / "alpha");
    const ReindexOutcome moved = reindex(indexed);
    EXPECT_EQ(moved.count, 1U);
    EXPECT_EQ(moved.removed, 2U);
    EXPECT_EQ(ids(indexed), (std::vector<std::string>{"beta", "delta"}));
    EXPECT_EQ(indexed.index->get("delta")->skill_path, skills() / "delta");
}

TEST_F(ReindexTest, AFolderWithoutAnySkillFileKeepsItsRows) {
    add_skill("alpha", skill_md("Alpha", "first"));
    const ReindexResources indexed = resources();
    reindex(indexed);
    fs::remove(skills() / "alpha/SKILL.md");

    std::vector<ReindexProgress> events;
    EXPECT_EQ(reindex(indexed, &events), (ReindexOutcome{true, 0, std::nullopt}));
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(ids(indexed), std::vector<std::string>{"alpha"});
}

TEST_F(ReindexTest, ASkillThatFailsIsSkippedAndKeepsItsRow) {
    add_skill("alpha", skill_md("Alpha", "first"));
    add_skill("beta", skill_md("Beta", "second"));
    add_skill("gamma", skill_md("Gamma", "third"));
    const ReindexResources indexed = resources();
    reindex(indexed);
    const IndexedSkillRow old_beta = *indexed.index->get("beta");

    add_skill("alpha", skill_md("Alpha", "now " + testing::failure_marker(EmbeddingFailure::Unauthorized)));
    add_skill("beta", skill_md("Beta", "now " + testing::failure_marker(EmbeddingFailure::Infinite)));
    scratch_.write("skills/gamma/SKILL.md", "---\nname: Gamma\ndescription: \xff\n---\n");
    add_skill("fresh", skill_md("Fresh", "new"));

    const ReindexOutcome outcome = reindex(indexed);
    EXPECT_EQ(outcome.count, 1U);
    ASSERT_EQ(outcome.failures.size(), 3U);
    EXPECT_EQ(ids(indexed), (std::vector<std::string>{"alpha", "beta", "fresh", "gamma"}));
    EXPECT_EQ(indexed.index->get("beta"), old_beta);
    // Only the endpoint's failures are summed up for the caller; the unreadable file is the skill's.
    std::size_t endpoint = 0;
    for (const ReindexFailure& failure : outcome.failures) endpoint += failure.endpoint ? 1 : 0;
    EXPECT_EQ(endpoint, 2U);
    const std::optional<std::string> message = endpoint_failure_message(outcome);
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->starts_with("Could not index 2 of 4 skills: " + fake_.base_url() +
                                     "/embeddings failed; they keep their previous index rows. First failure ("))
        << *message;

    // Forced, every skill is embedded again and a failure still replaces no row.
    const ReindexOutcome forced = reindex_skills_directory(indexed, std::nullopt, {}, true);
    EXPECT_EQ(forced.count, 1U);
    EXPECT_EQ(forced.unchanged, 0U);
    EXPECT_EQ(indexed.index->get("beta"), old_beta);
    EXPECT_EQ(indexed.index->search_similar(testing::hashed_embedding("Beta"), 10).size(), 4U);
}

// A rebuild of another folder adds its skills and removes as stale the rows inside that folder
// and the rows whose folder is gone, wherever it was.
TEST_F(ReindexTest, StaleRowsAreThoseInsideTheFolderWalkedOrWhoseFolderIsGone) {
    add_skill("alpha", skill_md("Alpha", "first"));
    add_skill("beta", skill_md("Beta", "second"));
    elsewhere_.write("other/solo/SKILL.md", skill_md("Solo", "stands alone"));
    elsewhere_.write("other/gone/SKILL.md", skill_md("Gone", "soon removed"));
    const ReindexResources indexed = resources();
    reindex(indexed);
    EXPECT_EQ(reindex_skills_directory(indexed, elsewhere_.path() / "other").count, 2U);
    EXPECT_EQ(ids(indexed), (std::vector<std::string>{"alpha", "beta", "gone", "solo"}));

    fs::remove_all(elsewhere_.path() / "other/gone");
    fs::remove_all(skills() / "beta");
    // Written with a relative step, the walked folder is still the same folder.
    const ReindexOutcome other = reindex_skills_directory(indexed, elsewhere_.path() / "other/../other/");
    EXPECT_EQ(other.removed, 2U);
    EXPECT_EQ(ids(indexed), (std::vector<std::string>{"alpha", "solo"}));
    EXPECT_EQ(reindex(indexed).removed, 0U);
    EXPECT_EQ(ids(indexed), (std::vector<std::string>{"alpha", "solo"}));
}

// The index records what its vectors came from. A provider of another model, or one whose vectors
// turn out to have another length once a changed skill is embedded, makes every stored row stale;
// a run of another model that leaves skills with their old vectors keeps the old record.
TEST_F(ReindexTest, AnotherModelOrVectorLengthEmbedsEverySkillAgainAndIsRecorded) {
    testing::FakeEmbeddings short_vectors{testing::EmbeddingMode::Exact, {"first"}};
    struct Case {
        std::string name;
        std::string base_url;
        std::string model;
        std::size_t dimensions;
    };
    const Case cases[] = {{"another model", fake_.base_url(), "m2", 64}, {"another length", short_vectors.base_url(), "m", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(skills());
        add_skill("alpha", skill_md("Alpha", "first"));
        add_skill("beta", skill_md("Beta", "second"));
        add_skill("gamma", skill_md("Gamma", "third"));
        ReindexResources indexed = resources();
        reindex(indexed);
        EXPECT_EQ(indexed.index->embedding_record(), (EmbeddingRecord{.model = "m", .dimensions = 64}));

        indexed.provider = std::make_shared<OpenAiEmbeddingProvider>(c.base_url, c.model, "key");
        add_skill("alpha", skill_md("Alpha", "first, changed"));
        add_skill("beta", skill_md("Beta", "second, now " + testing::failure_marker(EmbeddingFailure::Unauthorized)));
        const ReindexOutcome partial = reindex(indexed);
        EXPECT_EQ(partial.count, 2U);
        EXPECT_EQ(partial.unchanged, 0U);
        EXPECT_EQ(indexed.index->embedding_record(), (EmbeddingRecord{.model = "m", .dimensions = 64}))
            << "beta still holds its old vector";

        add_skill("beta", skill_md("Beta", "second"));
        const ReindexOutcome whole = reindex(indexed);
        EXPECT_EQ(whole.count, 3U);
        EXPECT_EQ(indexed.index->embedding_record(), (EmbeddingRecord{.model = c.model, .dimensions = c.dimensions}));
        for (const IndexedSkillRow& row : indexed.index->get_all()) EXPECT_EQ(row.embedding.size(), c.dimensions) << row.id;
        EXPECT_EQ(reindex(indexed).unchanged, 3U);
    }
}

// After one time-out, or two calls in a row that found no connection, the endpoint is not asked
// again; skills whose rows are current still count as unchanged.
TEST_F(ReindexTest, AnEndpointThatDoesNotAnswerIsNotAskedAgain) {
    for (const std::string id : {"a", "b", "c", "d"}) add_skill(id, skill_md(id, "about " + id));
    ReindexResources indexed = resources();
    reindex(indexed);
    add_skill("a", skill_md("a", "changed"));
    const std::string dead = "http://127.0.0.1:" + std::to_string(testing::reserved_port()) + "/v1";
    indexed.provider = std::make_shared<OpenAiEmbeddingProvider>(dead, "m", "key");
    const ReindexOutcome one_refused = reindex(indexed);
    EXPECT_EQ(one_refused.unchanged, 3U);
    EXPECT_EQ(one_refused.not_tried, 0U) << "one refused connection is not yet a dead endpoint";

    const ReindexOutcome forced = reindex_skills_directory(indexed, std::nullopt, {}, true);
    EXPECT_EQ(forced.failures.size(), 4U);
    EXPECT_EQ(forced.not_tried, 2U);
    const std::optional<std::string> message = endpoint_failure_message(forced);
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->starts_with("Could not index 4 of 4 skills: " + dead + "/embeddings failed;")) << *message;
    EXPECT_TRUE(message->ends_with("; endpoint not answering; 2 skills not tried, they keep their rows")) << *message;

    indexed.provider = std::make_shared<OpenAiEmbeddingProvider>(
        fake_.base_url(), "m", "key",
        foundation::http::ClientOptions{.idle_timeout = std::chrono::milliseconds(200),
                                        .total_timeout = std::chrono::milliseconds(200)});
    for (const std::string id : {"a", "b", "c", "d"}) {
        add_skill(id, skill_md(id, testing::failure_marker(EmbeddingFailure::Stall)));
    }
    const std::size_t calls = fake_.calls();
    const ReindexOutcome stalled = reindex(indexed);
    EXPECT_EQ(stalled.not_tried, 3U);
    EXPECT_EQ(fake_.calls(), calls + 1);
    EXPECT_EQ(ids(indexed), (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST_F(ReindexTest, EmbedsTheDefaultsOfAFrontmatterWithoutNameOrDescription) {
    add_skill("bare", "---\nlicense: MIT\ncustom: [1, two]\n---\n");
    const ReindexResources indexed = resources();
    EXPECT_EQ(reindex(indexed).count, 1U);
    EXPECT_EQ(embedded_inputs(), std::vector<std::string>{"Unknown\nNo description"});
    const nlohmann::json frontmatter = indexed.index->get("bare")->frontmatter;
    EXPECT_EQ(frontmatter["license"], "MIT");
    EXPECT_EQ(frontmatter["custom"], nlohmann::json::parse(R"([1, "two"])"));
}

// Folders of one name share one row; a skill one folder down in a folder that is no skill itself
// is a scoped one, while below a skill's own folder the name alone counts.
TEST_F(ReindexTest, FoldersOfOneNameShareOneRowAScopeFolderScopesItsSkillsAndASkillHoldsNoSkills) {
    add_skill("one/x/tool", skill_md("First", "shallow"));
    add_skill("two/deeper/tool", skill_md("Second", "deep"));
    add_skill("acme/pdf", skill_md("Pdf", "scoped"));
    add_skill("docs", skill_md("Docs", "plain"));
    add_skill("docs/templates", skill_md("Templates", "nested in a skill: its content"));
    add_skill("docs/references/api/tool", skill_md("Nested tool", "its content too, however deep"));
    const ReindexResources indexed = resources();
    std::vector<ReindexProgress> events;
    reindex(indexed, &events);
    std::vector<std::string> names;
    for (const ReindexProgress& event : events) names.push_back(event.skill_name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"acme/pdf", "docs", "tool", "tool"}));
    EXPECT_EQ(ids(indexed), (std::vector<std::string>{"acme/pdf", "docs", "tool"}));
    EXPECT_EQ(indexed.index->get("docs")->skill_path, skills() / "docs");
    EXPECT_EQ(indexed.index->get("acme/pdf")->skill_path, skills() / "acme/pdf");
}

}  // namespace
}  // namespace plumewise::core::index
