// An embedding endpoint that quotes the key it was sent in its error answer: the key never
// reaches a warning, an error or a file.

#include <gtest/gtest.h>

#include <httplib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "eval_project.hpp"
#include "plumewise/testing/http_server.hpp"
#include "plumewise/testing/scripted_model.hpp"
#include "plumewise_run.hpp"
#include "project_files.hpp"
#include "skill_md_text.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;

// The tests search for a piece from the middle of this key rather than the whole, so a key that is
// only partly masked is still found. A new value has to keep that piece, or the searches must
// change with it.
constexpr const char* kKey = "sk-echoed-7f3a9c21";

class EchoedKeyTest : public ::testing::Test {
protected:
    EchoedKeyTest() {
        // The pattern matches any path, so the refusal does not depend on which address below the
        // base URL the program posts to.
        endpoint_.routes().Post(".*", [](const httplib::Request& request, httplib::Response& response) {
            response.status = 401;
            // Quotes the key in two forms: inside the whole header value, and alone, with the
            // seven characters of "Bearer " cut off. Hiding only the header form would let the
            // second one through. `substr` throws on a shorter value, so a request has to carry
            // the header.
            response.set_content(R"({"error":{"message":"bad key )" + request.get_header_value("Authorization") +
                                     R"(, expected another than )" +
                                     request.get_header_value("Authorization").substr(7) + R"("}})",
                                 "application/json");
        });
        // Must come before the manifest is written, which records the address the server listens
        // on.
        endpoint_.start();
        write_text(root_ / "skill-project.toml", kProjectManifest + "[tool.plumewise.embedding]\nopenai_base_url = \"" +
                                                     endpoint_.origin() + "/\"\nembedding_model = \"test-model\"\n");
        write_text(root_ / "skills/pdf/SKILL.md", described_skill_md("PDF", "Reads PDF files"));
        write_text(root_ / "skills/git/SKILL.md", described_skill_md("Git", "Writes git commits"));
        env_["OPENAI_API_KEY"] = kKey;
    }
    testing::ProgramResult run(std::vector<std::string> args) const {
        args.insert(args.begin(), plumewise_binary());
        return testing::run_program({.argv = std::move(args), .env = env_, .cwd = root_});
    }

    testing::TestHttpServer endpoint_;
    // `root_` and `env_` below are initialised from `home_`, so it has to stay declared ahead of
    // them.
    testing::ScratchHome home_;
    fs::path root_ = home_.home() / "project";
    testing::Environment env_ = home_.environment();
};

TEST_F(EchoedKeyTest, TheKeyAnEndpointQuotesIsHiddenInWarningsAndErrors) {
    // One command embeds the skills to build the index, the other embeds a search text, so the
    // refusal is met on both ways to the endpoint.
    const std::vector<std::vector<std::string>> commands = {
        {"index", "rebuild"},
        {"skill", "search", "--local", "--embedding", "true", "PDF"},
    };
    for (const std::vector<std::string>& command : commands) {
        const auto result = run(command);
        EXPECT_EQ((result.out + result.err).find("echoed-7f3a"), std::string::npos) << command.at(0) << "\n" << result.err;
        // Without this check the one above would also pass if the endpoint was not asked at all.
        // The masked text must show both quoted forms replaced, with the words around them kept.
        EXPECT_NE(result.err.find("bad key Bearer ***, expected another than ***"), std::string::npos)
            << command.at(0) << "\n" << result.err;
    }
}

// A built-in agent trial whose model endpoint quotes the key: the trial's files hold none of it.
TEST(EchoedKeyEval, ATrialsFilesHoldNoQuotedKey) {
    EvalProject project;
    testing::ScriptedModel model;
    const std::string refusal = std::string(R"({"error":{"message":"bad key Bearer )") + kKey + R"("}})";
    // Queues the same refusal eight times, so that a repeated request is also answered with the
    // key.
    for (int attempt = 0; attempt < 8; ++attempt) model.enqueue(testing::ScriptedReply::json(refusal, 401));
    project.suite("c1,deploy it,true,\n");
    project.write("SKILL.md", "---\nname: deploy\ndescription: d\n---\n");
    testing::Environment env = project.environment();
    env["TARNEX_LLM_URL"] = model.base_url();
    env["OPENAI_API_KEY"] = kKey;

    const auto result = project.run({"eval", "run", "--agent", "tarnex", "--output-dir", "out"}, env);

    EXPECT_EQ((result.out + result.err).find("echoed-7f3a"), std::string::npos) << result.err;
    // Counts the files that hold the masked refusal. If the run wrote no files, or none with the
    // endpoint's answer, the search for the key would pass without having tested anything; the
    // count at the end rules that out.
    std::size_t hidden = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(project.only_run())) {
        if (!entry.is_regular_file()) continue;
        const std::string text = testing::read_file(entry.path());
        EXPECT_EQ(text.find("echoed-7f3a"), std::string::npos) << entry.path();
        if (text.find("bad key Bearer ***") != std::string::npos) ++hidden;
    }
    EXPECT_GT(hidden, 0u) << "no trial file quotes the refusal";
}

}  // namespace
}  // namespace plumewise::e2e
