// An optimizer call ends when the optimizer does: a command of the built-in optimizer that leaves a
// process holding its output is not waited for, and the process is ended with the call.

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "leftover_processes.hpp"
#include "optimization_project.hpp"
#include "plumewise/testing/optimization_stand_ins.hpp"

namespace plumewise::e2e {
namespace {

/// A chat-completions answer that asks for run_bash with `command`.
testing::ScriptedReply bash_call_reply(const std::string& command) {
    const nlohmann::json call = {{"id", "call_1"},
                                 {"type", "function"},
                                 {"function", {{"name", "run_bash"}, {"arguments", nlohmann::json{{"command", command}}.dump()}}}};
    const nlohmann::json message = {{"role", "assistant"}, {"content", nullptr}, {"tool_calls", {call}}};
    return testing::ScriptedReply::json(
        nlohmann::json{{"choices", {{{"index", 0}, {"message", message}, {"finish_reason", "tool_calls"}}}}}.dump());
}

TEST(OptimizerAgentProcesses, ACommandLeftHoldingTheOptimizersOutputDoesNotHoldTheCall) {
    const testing::ScratchHome home;
    testing::OptimizationStandIns stand_ins("s");
    // Longer than the calls' time limit: a call that waited for it would count as no reply.
    const std::string seconds = unique_seconds(12);
    stand_ins.model().enqueue(bash_call_reply("(sleep " + seconds + " &)"));
    stand_ins.model().enqueue(testing::fenced_json_reply(
        nlohmann::json{{"edits", {{{"op", "append"}, {"content", testing::kWriteOutLine}, {"impact", 1}}}}}.dump()));
    stand_ins.model().enqueue(testing::fenced_json_reply(R"({"protected_region": "\nKeep it short.\n"})"));
    stand_ins.model().enqueue(testing::fenced_json_reply(R"({"strategy": "1. Write files."})"));
    write_optimization_project(home.home() / "conf", OptimizeToml().set("timeout_seconds", "8"));

    const testing::ProgramResult result =
        testing::run_program({.argv = {plumewise_binary(), "optimization", "run", "--config", "conf/optimize.toml"},
                              .env = stand_ins.environment(home),
                              .cwd = home.home()});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out.rfind("Run complete. Best skill: ", 0), 0u) << result.out;
    EXPECT_EQ(result.err.find("counts as no reply"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("ended 1 process(es) that the agent left running agent_key=tarnex"), std::string::npos)
        << result.err;
    EXPECT_EQ(stand_ins.model().calls(), 4u);
    EXPECT_EQ(sleeping(seconds), 0u) << "the optimizer's process outlived its call";
}

}  // namespace
}  // namespace plumewise::e2e
