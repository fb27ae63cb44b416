// A trial of the built-in agent, in process, against a scripted model endpoint on 127.0.0.1.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "plumewise/agents/evals/runner/eval_runner.hpp"
#include "plumewise/testing/recorded_voice.hpp"
#include "plumewise/testing/scratch_dir.hpp"
#include "plumewise/testing/scripted_model.hpp"

namespace plumewise::agents::evals::runner {
namespace {

namespace fs = std::filesystem;

// One streamed model turn: its text or one tool call, then the finish and the usage chunk.
testing::ScriptedReply streamed_turn(const std::string& text, const nlohmann::json& call) {
    // A null call selects a text turn. Any other value replaces the text delta, so the text
    // argument is dropped for a tool call turn. The chunks are kept in stream order: delta, finish
    // reason, usage, end marker.
    std::vector<std::string> chunks;
    nlohmann::json delta = {{"content", text}};
    if (!call.is_null()) delta = {{"tool_calls", {call}}};
    chunks.push_back(nlohmann::json{{"choices", {{{"delta", delta}}}}}.dump());
    // The finish reason has to match the delta: "stop" ends the agent's work, while "tool_calls"
    // tells it to run the tool and ask the model again.
    const std::string finish = call.is_null() ? "stop" : "tool_calls";
    chunks.push_back(nlohmann::json{{"choices", {{{"delta", nlohmann::json::object()}, {"finish_reason", finish}}}}}.dump());
    // The usage chunk carries an empty choices array, so a reader must not index choices[0]
    // without looking.
    chunks.push_back(nlohmann::json{{"choices", nlohmann::json::array()},
                                    {"usage", {{"prompt_tokens", 10}, {"completion_tokens", 2}}}}
                         .dump());
    // The end marker is a bare word and not JSON, which is why it skips dump().
    chunks.emplace_back("[DONE]");
    return testing::ScriptedReply::sse(chunks);
}

TEST(BuiltinTrial, AnIsolatedTarnexTrialWritesItsFilePassesTheCheckAndKeepsItsSessionInTheTrial) {
    testing::ScriptedModel model;
    const nlohmann::json arguments = {{"path", "out/hello.txt"}, {"content", "hello"}};
    // The arguments travel as a JSON string inside the JSON call, hence the inner dump(). This
    // first turn asks for the file, and the second one answers "done" and ends the conversation.
    model.enqueue(streamed_turn("", {{"id", "call_1"},
                                     {"function", {{"name", "write_file"}, {"arguments", arguments.dump()}}}}));
    model.enqueue(streamed_turn("done", nullptr));
    const testing::ScratchDir project;
    const testing::ScratchDir home;
    project.write("SKILL.md", "---\nname: greet\n---\n# greet\n");
    foundation::platform::EnvironmentSnapshot environment;
    // HOME points at an empty scratch folder, so the last check can tell whether a session was
    // left there.
    environment.variables = {{"OPENAI_API_KEY", "test-key"},
                             {"TARNEX_LLM_URL", model.base_url() + "/"},
                             {"HOME", home.path().string()}};
    plumewise::testing::RecordedVoice messages;
    const EvalRunner runner(environment, messages);
    const TrialSettings settings{.agent_key = "tarnex",
                                 .workspace_root = project.path(),
                                 .skill_under_test = isolation::SkillUnderTest{"greet", isolation::SkillFolder{project.path()}},
                                 .timeout_seconds = 30};
    const std::vector<checks::CheckDefinition> checks = {{checks::FileExists{.path = "out/hello.txt"}}};
    const auto run = runner.run_trial({.id = "c1", .prompt = "write it"}, settings, checks);

    EXPECT_EQ(run.result.status, artifacts::TrialStatus::Passed)
        << run.result.error_message.value_or("") << "\n" << run.stderr_text << "\n" << run.trace_text;
    ASSERT_TRUE(run.workspace_diff);
    // A new file shows up in the diff under its "+++ b/" header, with the path relative to the
    // workspace.
    EXPECT_NE(run.workspace_diff->find("+++ b/out/hello.txt"), std::string::npos) << *run.workspace_diff;
    EXPECT_EQ(run.workspace_diff->find("session"), std::string::npos) << "the session stays out of the workspace";
    EXPECT_FALSE(fs::exists(home.path() / ".tarnex")) << "no session is saved in the user's home";
}

}  // namespace
}  // namespace plumewise::agents::evals::runner
