/*
 * Checks how a built-in run continues a stored session. A first run creates the session, and a
 * second one that names its id must send the stored turns ahead of its own prompt and add its
 * turns to the same file. An id that cannot be loaded must end the run with an error before the
 * model is asked anything. The tests run once with streamed and once with unstreamed replies.
 */
#include <filesystem>

#include "plumewise/agents/runtime/sessions/session_store.hpp"
#include "run_fixture.hpp"

namespace plumewise::agents::runtime::builtin::testing {
namespace {

namespace fs = std::filesystem;

using ResumeTest = BuiltinRunTest;

sdk::runner::AgentRunOptions resuming(std::string id, std::optional<fs::path> cwd = std::nullopt) {
    sdk::runner::AgentRunOptions options;
    options.session_id = std::move(id);
    options.cwd = std::move(cwd);
    return options;
}

TEST_P(ResumeTest, AResumedRunStartsWithTheStoredTurnsAndAppendsItsOwn) {
    script({says("first answer"), says("second answer")});
    const RunResult first = run("first task");
    ASSERT_TRUE(first.output);
    const std::string id = first.session_id();

    // The second run uses another folder, to tell what stays with the session from what follows
    // the run: the session keeps its first folder, while the index gains an entry for the new one.
    const plumewise::testing::ScratchDir other;
    const RunResult second = run("second task", resuming(id, other.path()));
    ASSERT_TRUE(second.output) << second.error->what();
    EXPECT_EQ(second.session_id(), id);
    nlohmann::json sent;
    // Each run here takes one model call, so request 1 is the second run's.
    const nlohmann::json body = request(1);
    for (const nlohmann::json& message : body["messages"]) {
        if (message["role"] != "system") sent.push_back({message["role"], message["content"]});
    }
    EXPECT_EQ(sent, nlohmann::json::parse(R"([["user","first task"],["assistant","first answer"],["user","second task"]])"));

    const sessions::SessionFile session = sessions::SessionStore::load(sessions_.path(), id);
    // Two runs, each with a user and an assistant turn, make four.
    EXPECT_EQ(session.turns.size(), 4u);
    EXPECT_EQ(session.cwd, workspace_.path().string());
    EXPECT_EQ(nlohmann::json::parse(plumewise::testing::read_file(sessions_.path() / "index.json")),
              (nlohmann::json{{workspace_.path().string(), id}, {other.path().string(), id}}));
}

TEST_P(ResumeTest, ASessionThatCannotBeLoadedFailsBeforeAnyRequest) {
    // An opening bracket alone is cut-off JSON, so this file is found but cannot be parsed. The
    // expected text stops before the parser's own detail.
    sessions_.write("broken.json", "[");
    struct Case {
        std::string id;
        std::string message_start;
    };
    const Case cases[] = {
        {"missing", "error: session 'missing' not found"},
        {"a/b", "error: session 'a/b' not found"},
        {"broken", "error: session 'broken' could not be loaded: "},
    };
    for (const Case& c : cases) {
        const RunResult result = run("go", resuming(c.id));
        ASSERT_TRUE(result.error) << c.id;
        EXPECT_TRUE(std::string(result.error->what()).starts_with(c.message_start)) << result.error->what();
        EXPECT_TRUE(result.events.empty()) << c.id;
    }
    EXPECT_EQ(model_.calls(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Replies, ResumeTest, ::testing::Bool(), stream_name);

}  // namespace
}  // namespace plumewise::agents::runtime::builtin::testing
