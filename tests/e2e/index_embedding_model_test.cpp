// An index knows the model and the vector length it was built with: a rebuild under another
// model embeds every skill again, and a search whose query vector does not compare with the
// rows fails on the command line, over HTTP and over MCP instead of ranking by meaningless scores.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fake_embeddings_process.hpp"
#include "mcp_stdio_messages.hpp"
#include "plumewise_run.hpp"
#include "project_files.hpp"
#include "served_project.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kRebuildHint = "the index was built with test-model; run `plumewise index rebuild --force`";

// A served project of three skills indexed by the hashed endpoint with "test-model".
class IndexEmbeddingModelTest : public ::testing::Test {
protected:
    IndexEmbeddingModelTest() {
        use(hashed_.base_url(), "test-model");
        for (const auto& [id, description] : {std::pair{"alpha", "reads PDF files"}, std::pair{"beta", "writes git commits"},
                                              std::pair{"gamma", "plans sprints"}}) {
            fs::create_directories(served_.project() / "skills" / id);
            write_text(served_.project() / "skills" / id / "SKILL.md",
                       "---\nname: " + std::string(id) + "\ndescription: " + description + "\n---\n");
        }
        env_["OPENAI_API_KEY"] = "sk-e2e";
    }

    void use(const std::string& base_url, const std::string& model) const {
        write_text(served_.project() / "skill-project.toml",
                   std::string(kProjectManifest) + "[tool.plumewise.embedding]\nopenai_base_url = \"" + base_url +
                       "\"\nembedding_model = \"" + model + "\"\n");
    }

    testing::ProgramResult run(std::vector<std::string> args, const std::string& input = {}) const {
        args.insert(args.begin(), plumewise_binary());
        return testing::run_program({.argv = std::move(args), .env = env_, .cwd = served_.project(), .stdin_text = input});
    }

    testing::ProgramResult search() const { return run({"skill", "search", "--local", "--embedding", "true", "--json", "PDF"}); }

    // The result of one plumewise_skill_search call over stdio.
    nlohmann::json mcp_search() const {
        const std::string input =
            mcp_stdio::initialize() + mcp_stdio::kInitialized +
            mcp_stdio::call(2, "plumewise_skill_search", {{"query", "PDF"}, {"local", true}, {"embedding", "true"}});
        const testing::ProgramResult served = run({"mcp", "serve", "--transport", "stdio"}, input);
        EXPECT_EQ(served.exit_code, 0) << served.err;
        const std::string answer = last_line(served.out);
        return answer.empty() ? nlohmann::json() : nlohmann::json::parse(answer).at("result");
    }

    // The answer of POST /api/v1/search.
    Answer http_search() const {
        const testing::ProgramResult run = served_.serve(
            {}, with_verbs("post_once searched /search '{\"query\":\"PDF\",\"semantic\":true}'\n"), {}, {{"OPENAI_API_KEY", "sk-e2e"}});
        EXPECT_EQ(run.out, "exit=0\n") << run.err << served_.read("stderr");
        return served_.answer("searched");
    }

    // Every way of searching fails with the hint.
    void expect_every_search_refused() const {
        const testing::ProgramResult cli = search();
        EXPECT_EQ(cli.exit_code, 2) << cli.out;
        EXPECT_EQ(cli.err, "Error: " + std::string(kRebuildHint) + "\n");

        const Answer http = http_search();
        EXPECT_EQ(http.status, 500);
        EXPECT_EQ(http.body, error_body("SERVICE_ERROR", kRebuildHint));

        const nlohmann::json mcp = mcp_search();
        EXPECT_EQ(mcp.value("isError", false), true) << mcp;
        EXPECT_NE(mcp.dump().find(kRebuildHint), std::string::npos) << mcp;
    }

    const FakeEmbeddingsProcess hashed_;
    const FakeEmbeddingsProcess exact_{{"--mode", "exact", "--keyword", "pdf"}};
    const ServedProject served_;
    testing::Environment env_ = served_.home().environment();
};

// After the model changed, or the endpoint's vectors changed length, every search refuses until
// a rebuild that embeds every skill again.
TEST_F(IndexEmbeddingModelTest, ASearchWhoseQueryDoesNotCompareWithTheRowsFailsUntilTheRebuild) {
    ASSERT_EQ(run({"index", "rebuild"}).exit_code, 0);
    struct Case {
        std::string name;
        std::string base_url;
        std::string model;
        std::vector<std::string> rebuild;
    };
    const Case cases[] = {
        // The model changed: an ordinary rebuild embeds every skill again.
        {"another model", hashed_.base_url(), "other-model", {"index", "rebuild"}},
        // The same model, vectors of 2 components instead of 64: the hint's forced rebuild.
        {"another length", exact_.base_url(), "test-model", {"index", "rebuild", "--force"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        use(hashed_.base_url(), "test-model");
        ASSERT_EQ(run({"index", "rebuild", "--force"}).exit_code, 0);
        use(c.base_url, c.model);
        expect_every_search_refused();

        const FakeEmbeddingsProcess& endpoint = c.base_url == hashed_.base_url() ? hashed_ : exact_;
        const std::size_t before = endpoint.calls();
        const testing::ProgramResult rebuilt = run(c.rebuild);
        EXPECT_EQ(rebuilt.exit_code, 0) << rebuilt.err;
        EXPECT_EQ(rebuilt.out, "Found 3 skills to process\nIndex rebuilt: 3 indexed, 0 unchanged, 0 removed, 0 failed\n");
        EXPECT_EQ(endpoint.calls() - before, 3U) << "every skill, once each";

        const testing::ProgramResult found = search();
        EXPECT_EQ(found.exit_code, 0) << found.err;
        EXPECT_EQ(nlohmann::json::parse(found.out).at(0).at("id"), "alpha") << found.out;
    }
}

// The model is the setting's: another endpoint serving the same model changes nothing.
TEST_F(IndexEmbeddingModelTest, AnotherEndpointOfTheSameModelKeepsTheRows) {
    ASSERT_EQ(run({"index", "rebuild"}).exit_code, 0);
    const FakeEmbeddingsProcess other;
    use(other.base_url(), "test-model");
    const testing::ProgramResult again = run({"index", "rebuild"});
    EXPECT_EQ(again.out, "Found 3 skills to process\nIndex rebuilt: 0 indexed, 3 unchanged, 0 removed, 0 failed\n");
    EXPECT_EQ(other.calls(), 0U);
    const testing::ProgramResult found = search();
    EXPECT_EQ(found.exit_code, 0) << found.err;
    EXPECT_EQ(nlohmann::json::parse(found.out).at(0).at("id"), "alpha") << found.out;
}

}  // namespace
}  // namespace plumewise::e2e
