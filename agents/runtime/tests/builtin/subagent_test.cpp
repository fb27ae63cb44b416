/*
 * Checks what happens when the model asks a built-in run to spawn a child agent. Parent and child
 * draw their replies from one queue, so the scripts list them in the order the calls happen: the
 * parent's spawn, the child's turns, then the parent's closing answer. The tests read the outcome
 * from the tool message in the parent's next request, and tell parent from child requests by their
 * index. A child that fails or is refused does not fail its parent.
 */
#include <filesystem>

#include "run_fixture.hpp"

namespace plumewise::agents::runtime::builtin::testing {
namespace {

namespace fs = std::filesystem;

/// The content of the last message of a request body, the tool message answering the spawn.
std::string tool_answer(const nlohmann::json& body) {
    // The spawn's result is the newest message when the parent calls the model again, so body must
    // be the parent's request that follows the child's last one.
    const nlohmann::json& last = body["messages"].back();
    EXPECT_EQ(last["role"], "tool");
    return last["content"];
}

class SubagentTest : public BuiltinRunTest {
protected:
    // The folder must exist before the run, as most spawns here name it as their workdir.
    SubagentTest() { fs::create_directory(workspace_.path() / "sub"); }

    /// The parent spawns one child with `arguments`, the child's replies follow, and the parent ends.
    RunResult spawn(nlohmann::json arguments, const std::vector<ScriptedTurn>& child,
                    sdk::runner::AgentRunOptions options = {}) {
        // With n child turns, request 0 is the parent's, requests 1 to n are the child's and
        // request n + 1 is the parent's again, provided the child uses up its turns. A turn left
        // over would be given to the parent instead.
        script({calls("spawn_1", "spawn_subagent", std::move(arguments))});
        script(child);
        script({says("parent done")});
        return run("delegate", options);
    }
};

TEST_P(SubagentTest, AChildRunsInItsFolderAndReportsItsAnswer) {
    const RunResult result = spawn({{"workdir", "sub"}, {"prompt", "x"}, {"tools_allowlist", "read_file"}},
                                   {says("child done")});
    ASSERT_TRUE(result.output);
    EXPECT_EQ(result.output->exit_code, 0);
    ASSERT_EQ(model_.calls(), 3u);
    // The child's conversation ends with the spawn's prompt, not with the parent's task
    // "delegate".
    EXPECT_EQ(request(1)["messages"].back(), (nlohmann::json{{"role", "user"}, {"content", "x"}}));
    EXPECT_EQ(tool_answer(request(2)),
              R"({"changed_files":[],"final_message":"child done","key_findings":"child done","status":"success"})");
    // The child's own events stay inside the call.
    for (const auto& final : result.payloads<events::TarnexTextFinal>()) EXPECT_NE(final.content, "child done");
    // The child's answer reaches the parent through the tool message alone, so it must not show up
    // in the parent's output either.
    EXPECT_EQ(result.output->stdout_bytes.find("child done"), std::string::npos);
}

TEST_P(SubagentTest, AChildWithoutIterationsCompletesWithoutAModelCall) {
    // No child turn is scripted: with a limit of 0 the child finishes at once, and request 1 is
    // already the parent's second.
    ASSERT_TRUE(spawn({{"workdir", "sub"}, {"prompt", "x"}, {"max_iterations", 0}}, {}).output);
    EXPECT_EQ(model_.calls(), 2u);
    EXPECT_EQ(tool_answer(request(1)),
              R"({"changed_files":[],"final_message":"Sub-agent completed","key_findings":"Sub-agent completed","status":"success"})");
}

TEST_P(SubagentTest, AChildStoppedByItsIterationLimitFails) {
    // The child's one permitted iteration goes into a tool call, so it reaches the limit without a
    // final answer.
    const RunResult result =
        spawn({{"workdir", "sub"}, {"prompt", "x"}, {"max_iterations", 1}}, {calls("c1", "read_file", {{"path", "a"}})});
    ASSERT_TRUE(result.output);
    const std::string limit = "E_WENDLOOP_MAX_ITERATIONS: exceeded max iterations (1)";
    EXPECT_EQ(nlohmann::json::parse(tool_answer(request(2))),
              (nlohmann::json{{"changed_files", nlohmann::json::array()},
                              {"final_message", "Sub-agent failed: " + limit},
                              {"key_findings", limit},
                              {"status", "failed"}}));
}

TEST_P(SubagentTest, AWorkdirOutsideTheRootsOrMissingIsRefused) {
    // Gives the run a root with a sibling folder: ../elsewhere exists but lies outside the root,
    // while ../nowhere does not exist, so each case meets a different refusal.
    const plumewise::testing::ScratchDir parent;
    fs::create_directories(parent.path() / "root");
    fs::create_directories(parent.path() / "elsewhere");
    struct Case {
        std::string workdir;
        std::string answer_start;
    };
    const Case cases[] = {
        {"../elsewhere", "E_WENDLOOP_SUBAGENT_LIMIT: subagent workdir '../elsewhere' is outside parent allowed roots"},
        {"../nowhere",
         "E_WENDLOOP_TOOL_EXEC_FAILED: E_WENDLOOP_SUBAGENT_LIMIT: cannot resolve subagent workdir '../nowhere': "},
    };
    for (const Case& c : cases) {
        sdk::runner::AgentRunOptions options;
        options.cwd = parent.path() / "root";
        // The model keeps counting across cases. A refused spawn takes two parent requests and no
        // child request, so the answers are in request 1 for the first case and request 3 for the
        // second.
        const std::size_t before = model_.calls();
        ASSERT_TRUE(spawn({{"workdir", c.workdir}, {"prompt", "x"}}, {}, options).output);
        EXPECT_TRUE(tool_answer(request(before + 1)).starts_with(c.answer_start)) << tool_answer(request(before + 1));
    }
}

TEST_P(SubagentTest, AChildOffersNoToolItsParentLacksAndOneLessDepth) {
    // A depth of 1 lets the parent spawn but not its child, which is why spawn_subagent is missing
    // from the second list below.
    extra_["TARNEX_MAX_SUBAGENT_DEPTH"] = "1";
    sdk::runner::AgentRunOptions options;
    // The persona takes run_bash from the parent, and the child must not get it back although it
    // does not inherit the persona's prompt.
    options.persona = nlohmann::json{{"name", "no-shell"}, {"description", ""}, {"prompt", "Be careful."},
                                     {"disallowed_tools", {"run_bash"}}};
    ASSERT_TRUE(spawn({{"workdir", "sub"}, {"prompt", "x"}}, {says("child done")}, options).output);
    EXPECT_EQ(offered_tools(0), (std::vector<std::string>{"read_file", "write_file", "git", "read_skill", "spawn_subagent"}));
    EXPECT_EQ(offered_tools(1), (std::vector<std::string>{"read_file", "write_file", "git", "read_skill"}));
    // The child gets the standard prompt, not the parent's persona.
    EXPECT_EQ(request(1)["messages"][0]["content"].get<std::string>().find("Be careful."), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Replies, SubagentTest, ::testing::Bool(), stream_name);

}  // namespace
}  // namespace plumewise::agents::runtime::builtin::testing
