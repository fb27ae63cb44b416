#include "plumewise/agents/sdk/runner/agent_availability.hpp"

#include <chrono>
#include <fstream>

#include <gtest/gtest.h>

#include "plumewise/testing/program_run.hpp"
#include "plumewise/testing/scoped_env.hpp"
#include "plumewise/testing/stand_in_agents.hpp"
#include "stand_in_path.hpp"

namespace plumewise::agents::sdk::runner {
namespace {

using kinds::AgentKind;
using testing::ScopedEnv;
using testing::StandInAgents;

using ProbeFixture = StandInPath;

TEST(AgentAvailability, ProbesTheVersionAnswerOfEachProgramName) {
    ProbeFixture probe;
    probe.agents.scenario("default", "version-exit 1\n");
    probe.agents.scenario("claude", "version-exit 0\n");
    probe.agents.scenario("opencode-desktop", "version-exit 0\n");
    EXPECT_TRUE(is_agent_runnable("claude"));
    EXPECT_FALSE(is_agent_runnable("codex"));
    EXPECT_TRUE(is_agent_runnable("opencode")) << "its second name answers";
    EXPECT_TRUE(is_agent_runnable("tarnex"));
    EXPECT_FALSE(is_agent_runnable("Claude"));
    EXPECT_FALSE(is_agent_runnable("copilot"));

    const std::vector<std::string_view> keys = {"codex", "claude", "gemini", "pi"};
    // The search moves the start of the span it is given: codex fails and claude answers, which
    // leaves gemini and pi. The second call tests those two, finds neither runnable and leaves the
    // span empty.
    std::span<const std::string_view> rest = keys;
    EXPECT_EQ(first_runnable_agent(rest), "claude");
    EXPECT_EQ(rest.size(), 2u) << "advanced past the keys it tested";
    EXPECT_EQ(first_runnable_agent(rest), std::nullopt);
    EXPECT_TRUE(rest.empty());

    EXPECT_EQ(runnable_agent_keys(), (std::vector<std::string>{"claude", "opencode", "tarnex"}));
}

TEST(AgentAvailability, AProgramThatHangsIsKilledWithinTheProbeLimit) {
    ProbeFixture probe({"gemini"});
    const std::filesystem::path pid_file = probe.agents.bin().parent_path() / "gemini.pid";
    probe.agents.scenario("gemini", "version-hang " + pid_file.string() + "\n");

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(is_agent_runnable("gemini"));
    const auto waited = std::chrono::steady_clock::now() - start;
    // The lower bound shows that the probe really waited for an answer, the upper one that it gave
    // up on a program that hangs.
    EXPECT_GE(waited, std::chrono::milliseconds(1400));
    EXPECT_LT(waited, std::chrono::milliseconds(4000));

    int pid = 0;
    std::ifstream(pid_file) >> pid;
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(testing::process_ends_soon(pid));
}

TEST(AgentAvailability, ABareNameInTheCurrentFolderIsNeverRun) {
    ProbeFixture probe({});
    StandInAgents project({"codex"});  // a file named codex in a cloned project
    ScopedEnv scenarios("FAKE_AGENT_SCENARIO", project.scenario_variable());
    project.scenario("default", "version-exit 0\n");
    const std::filesystem::path before = std::filesystem::current_path();
    // The current folder belongs to the whole process, so the result is stored and the old folder
    // restored before anything is expected.
    std::filesystem::current_path(project.bin());
    const bool runnable = is_agent_runnable("codex");
    std::filesystem::current_path(before);
    EXPECT_FALSE(runnable);
}

TEST(AgentAvailability, AKindIsLaunchedThroughTheNameThatAnswered) {
    ProbeFixture probe({"cursor-agent"});
    probe.agents.scenario("default", "version-exit 0\n");
    EXPECT_EQ(program_to_launch(AgentKind::Cursor, "agent"), "cursor-agent");

    ProbeFixture nothing({});
    EXPECT_EQ(program_to_launch(AgentKind::Cursor, "agent"), "agent") << "no name answers under this PATH";
    EXPECT_EQ(program_to_launch(AgentKind::Claude, "claude"), "claude");
}

}  // namespace
}  // namespace plumewise::agents::sdk::runner
