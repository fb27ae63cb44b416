// What an agent leaves running ends with its trial, and a built-in agent's trial keeps the same
// time limit as an agent program's.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "eval_project.hpp"
#include "leftover_processes.hpp"
#include "plumewise/testing/scripted_model.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

/// One streamed model turn that asks for run_bash with `arguments`, then one that says "done".
void script_bash_call(testing::ScriptedModel& model, const nlohmann::json& arguments) {
    const nlohmann::json call = {
        {"tool_calls", {{{"id", "call_1"}, {"function", {{"name", "run_bash"}, {"arguments", arguments.dump()}}}}}}};
    model.enqueue(testing::ScriptedReply::sse({nlohmann::json{{"choices", {{{"delta", call}}}}}.dump(),
                                               R"({"choices":[{"delta":{},"finish_reason":"tool_calls"}]})", "[DONE]"}));
    model.enqueue(testing::ScriptedReply::sse(
        {R"({"choices":[{"delta":{"content":"done"},"finish_reason":"stop"}]})", "[DONE]"}));
}

/// The payload of a trace's last record.
nlohmann::json last_payload(const fs::path& trace) {
    const std::string text = read_file(trace);
    const std::size_t start = text.rfind('\n', text.size() > 1 ? text.size() - 2 : 0);
    return nlohmann::json::parse(text.substr(start == std::string::npos ? 0 : start + 1))["payload"];
}

std::string claude_running(const std::string& command) { return "stdin all\nshell " + command + "\n" + kClaudeSuccess; }

struct Leftover {
    std::string name;
    std::string agent;
    /// What the agent runs, with {} for the sleep's seconds; it ends at once, leaving the sleep.
    std::string command;
    int seconds;
    /// The suite's own lines: a time limit shorter than the sleep, say.
    std::string suite_lines = "";

    friend void PrintTo(const Leftover& row, std::ostream* out) { *out << row.name; }
};

class TrialProcessesTest : public ::testing::TestWithParam<Leftover> {
protected:
    testing::Environment environment() const {
        testing::Environment env = project_.environment();
        env["TARNEX_LLM_URL"] = model_.base_url();
        env["OPENAI_API_KEY"] = "test-key";
        return env;
    }

    /// `eval run` of `agent` writing to "out": an agent program in the project itself, the built-in
    /// agent with its skill isolated, as only that gives its checks their evidence.
    testing::ProgramResult run(const std::string& agent) const {
        std::vector<std::string> args = {"eval", "run", "--agent", agent, "--output-dir", "out"};
        if (agent == "tarnex") {
            project_.write("SKILL.md", "---\nname: deploy\ndescription: d\n---\n");
        } else {
            args.push_back("--no-isolation");
        }
        return project_.run(args, environment());
    }

    EvalProject project_{{"claude"}};
    testing::ScriptedModel model_;
};

TEST_P(TrialProcessesTest, WhatTheAgentLeftRunningEndsWithItsTrial) {
    const Leftover& row = GetParam();
    const std::string seconds = unique_seconds(row.seconds);
    std::string command = row.command;
    command.replace(command.find("{}"), 2, seconds);
    project_.suite("c1,x,false,\n", row.suite_lines);
    if (row.agent == "claude") {
        project_.agents().scenario("claude", claude_running(command));
    } else {
        script_bash_call(model_, {{"command", command}});
    }

    const auto result = run(row.agent);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(sleeping(seconds), 0u) << "the agent's process outlived its trial";
    EXPECT_NE(result.err.find("warning: ended 1 process(es) that the agent left running in case 'c1' trial 1\n"),
              std::string::npos)
        << result.err;
    const auto trial = nlohmann::json::parse(read_file(project_.only_run() / row.agent / "c1/trial-1/result.json"));
    EXPECT_EQ(trial["status"], "passed");
}

INSTANTIATE_TEST_SUITE_P(
    Leftovers, TrialProcessesTest,
    ::testing::Values(Leftover{"InTheAgentsGroup", "claude", "(sleep {} >/dev/null 2>&1 &)", 4101},
                      Leftover{"InASessionOfItsOwn", "claude", "(setsid sleep {} >/dev/null 2>&1 &)", 4102},
                      Leftover{"FromTheBuiltInShell", "tarnex", "(sleep {} >/dev/null 2>&1 &)", 4103},
                      Leftover{"FromTheBuiltInShellInASessionOfItsOwn", "tarnex",
                               "(setsid sleep {} >/dev/null 2>&1 &)", 4104},
                      // Holding the agent's output, which its trial does not wait for.
                      Leftover{"HoldingTheAgentsOutput", "claude", "(sleep {} &)", 4107},
                      Leftover{"HoldingTheAgentsOutputPastTheTimeLimit", "claude", "(sleep {} &)", 12,
                               "timeout_seconds = 8\n"},
                      Leftover{"FromTheBuiltInShellHoldingItsOutputPastTheTimeLimit", "tarnex", "(sleep {} &)", 12,
                               "timeout_seconds = 8\n"}),
    [](const ::testing::TestParamInfo<Leftover>& info) { return info.param.name; });

// Both trials run at once, each leaving a process like the other's: each ends its own.
TEST_F(TrialProcessesTest, ParallelTrialsEachEndTheirOwn) {
    const std::string seconds = unique_seconds(4105);
    project_.suite("c1,x,false,\n", "trials_per_case = 2\nparallel = 2\n");
    const fs::path record = project_.agents().record_folder("claude");
    project_.agents().scenario("claude", "record " + record.string() + "\n" +
                                             claude_running("(setsid sleep " + seconds + " >/dev/null 2>&1 &)") +
                                             "gather 2\n");
    const auto result = run("claude");
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(sleeping(seconds), 0u);
    for (const std::string trial : {"1", "2"}) {
        EXPECT_NE(result.err.find("warning: ended 1 process(es) that the agent left running in case 'c1' trial " + trial +
                                  "\n"),
                  std::string::npos)
            << result.err;
    }
}

// Ctrl-C ends the agent and what it left running outside its group, with the trial's warning.
TEST_F(TrialProcessesTest, AnInterruptedTrialEndsWhatItsAgentLeftRunning) {
    const std::string seconds = unique_seconds(4106);
    project_.suite("c1,x,false,\n");
    const fs::path started = project_.home().home() / "started";
    // The file appears once the process has left the agent's group.
    project_.agents().scenario("claude", "stdin all\nshell (setsid sh -c 'echo > " + started.string() + "; exec sleep " +
                                             seconds + "' >/dev/null 2>&1 &)\nsleep 60000\n");
    const fs::path log = project_.home().home() / "run.log";
    testing::BackgroundProgram run({plumewise_binary(), "eval", "run", "--agent", "claude", "--no-isolation",
                                    "--output-dir", "out"},
                                   environment(), log, false, project_.root());
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(started)) {
        ASSERT_LT(std::chrono::steady_clock::now(), give_up) << read_file(log);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(run.pid(), SIGINT);
    ASSERT_TRUE(run.ends_within(std::chrono::seconds(10))) << read_file(log);
    EXPECT_EQ(run.exit_code(), 130) << read_file(log);
    EXPECT_EQ(sleeping(seconds), 0u);
    // The subshell that started the process may not have ended yet when Ctrl-C comes on a busy
    // machine, and is then ended and counted too.
    EXPECT_THAT(read_file(log), ::testing::ContainsRegex(
                                    "warning: ended [12] process\\(es\\) that the agent left running in case 'c1' trial 1\n"));
}

// A built-in trial whose model asks for a 30-second command, with a longer time-out of its own,
// ends at the trial's 2 seconds as an agent program's trial does.
TEST_F(TrialProcessesTest, ABuiltInTrialEndsAtTheTrialsTimeLimit) {
    project_.suite("c1,x,false,\n", "timeout_seconds = 2\n");
    script_bash_call(model_, {{"command", "sleep 30"}, {"timeout_secs", 100}});
    const auto started = std::chrono::steady_clock::now();
    const auto builtin = run("tarnex");
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took, std::chrono::seconds(2));
    EXPECT_LT(took, std::chrono::seconds(15)) << "the command ran to its own end";
    EXPECT_EQ(model_.calls(), 1u);

    project_.agents().scenario("claude", "stdin all\nsleep 30000\n");
    const auto program = run("claude");
    EXPECT_EQ(builtin.exit_code, program.exit_code);
    EXPECT_EQ(last_line(builtin.err), last_line(program.err));
    std::vector<fs::path> runs;
    for (const auto& entry : fs::directory_iterator(project_.root() / "out")) runs.push_back(entry.path());
    ASSERT_EQ(runs.size(), 2u);
    const fs::path builtin_trial = (fs::exists(runs[0] / "tarnex") ? runs[0] : runs[1]) / "tarnex/c1/trial-1";
    const fs::path program_trial = (fs::exists(runs[0] / "claude") ? runs[0] : runs[1]) / "claude/c1/trial-1";
    const auto builtin_result = nlohmann::json::parse(read_file(builtin_trial / "result.json"));
    const auto program_result = nlohmann::json::parse(read_file(program_trial / "result.json"));
    EXPECT_EQ(builtin_result["status"], "error");
    EXPECT_EQ(builtin_result["error_message"], "EVAL_CASE_TIMEOUT: Case timed out after 2s");
    EXPECT_EQ(builtin_result["status"], program_result["status"]);
    EXPECT_EQ(builtin_result["error_message"], program_result["error_message"]);
    EXPECT_EQ(last_payload(builtin_trial / "trace.jsonl"), last_payload(program_trial / "trace.jsonl"));
}

}  // namespace
}  // namespace plumewise::e2e
