// The reindex after a change: which rule decides, what a failure becomes, and how an outcome is
// printed, against real services.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "../../stream_capture.hpp"
#include "commands/index/post_change_reindex.hpp"
#include "plumewise/core/index/embedding_provider.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::cli::index {
namespace {

namespace fs = std::filesystem;

/// Never asked: the failing reindex stops before it embeds anything.
class UnusedProvider final : public core::index::EmbeddingProvider {
public:
    // Returns a fixed one-element vector because the interface demands a result; no expectation
    // depends on it.
    std::vector<float> embed(std::string_view) const override { return {1.0F}; }
};

// Gives the tests real services whose files live in one scratch folder. Services made by the same
// test share the skills, cache and index paths, so removing the skills folder affects them all.
class PostChangeReindexTest : public ::testing::Test {
protected:
    // Builds a service with or without embedding settings. Without them the service counts as
    // having no provider, which is one of the reasons for skipping a reindex.
    core::service::PlumewiseService service(bool embedding) const {
        core::service::ServiceConfig config;
        config.storage_path = dir_.path() / "skills";
        config.hot_reload_enabled = false;
        config.cache_dir = dir_.path() / "cache";
        if (embedding) {
            config.embedding = core::service::EmbeddingSettings{.openai_base_url = "http://127.0.0.1:9/v1",
                                                       .embedding_model = "m",
                                                       .index_path = dir_.path() / "index.db"};
        }
        return core::service::PlumewiseService::create(config);
    }

    plumewise::testing::ScratchDir dir_;
};

// The rules are checked in order, and the whole result is compared, not just its diagnostic. In
// the first case a reindex is both requested and disabled, and the disabling wins even though a
// provider is configured. In the third the provider is there, but nothing asks for a reindex and
// the automatic one is off.
TEST_F(PostChangeReindexTest, TheFirstRuleThatAppliesDecidesTheOutcome) {
    const core::service::PlumewiseService plain = service(false);
    const core::service::PlumewiseService embedded = service(true);
    struct Case {
        const core::service::PlumewiseService* service;
        ReindexRequest request;
        std::string diagnostic;
    };
    const std::vector<Case> cases = {
        {&embedded, {.reindex = true, .skip = true}, "disabled by --no-reindex"},
        {&plain, {.reindex = true}, "no embedding provider configured"},
        {&embedded, {.reindex = false, .auto_reindex = false}, "automatic indexing is disabled"},
    };
    for (const Case& example : cases) {
        SCOPED_TRACE(example.diagnostic);
        EXPECT_EQ(auto_reindex_after_change("add", *example.service, example.request),
                  output::LifecycleIndexResult::skipped(example.diagnostic));
    }
}

TEST_F(PostChangeReindexTest, AFailedReindexIsReportedAndNeverThrown) {
    core::service::PlumewiseService embedded = service(true);
    embedded.attach_embedding_provider(std::make_shared<UnusedProvider>());
    // With the skills folder gone the reindex has nothing to read and fails, after the provider
    // check has already been passed.
    fs::remove_all(dir_.path() / "skills");
    const output::LifecycleIndexResult result = auto_reindex_after_change("add", embedded, {.reindex = true});
    EXPECT_EQ(result.outcome, "failed");
    EXPECT_EQ(result.count, 0u);
    EXPECT_TRUE(result.diagnostic->starts_with("auto-reindex after 'add' failed: ")) << *result.diagnostic;

    // Capturing starts after the first call, so the text below comes from the notice variant
    // alone.
    const testing::StreamCapture capture;
    auto_reindex_with_notice("remove", embedded, {.reindex = true});
    EXPECT_EQ(capture.out(), "");
    const std::string err = capture.err();
    EXPECT_TRUE(err.starts_with("[WARNING] Auto-reindex after 'remove' failed: ")) << err;
    // Exactly one newline means that the failure's own message does not spread the warning over
    // several lines.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

// Success and skips go to standard output, a failure to standard error. Where no diagnostic is
// set, a general text takes its place: "not requested" for a skip and "derived indexing failed"
// for a failure.
TEST_F(PostChangeReindexTest, EachOutcomeIsPrintedAsItsOneLine) {
    const testing::StreamCapture capture;
    print_reindex_outcome({.outcome = "succeeded", .count = 3});
    print_reindex_outcome({.outcome = "skipped"});
    print_reindex_outcome(output::LifecycleIndexResult::preview_skipped());
    print_reindex_outcome({.outcome = "failed"});
    EXPECT_EQ(capture.out(),
              "   Indexed 3 skill(s)\n   Indexing skipped: not requested\n"
              "   Indexing skipped: preview only; indexing was not attempted\n");
    EXPECT_EQ(capture.err(), "[WARNING] derived indexing failed\n");
}

}  // namespace
}  // namespace plumewise::cli::index
