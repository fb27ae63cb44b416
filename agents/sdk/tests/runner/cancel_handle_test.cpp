/*
 * Ends real child processes through a shared CancelHandle and checks when and how far the kill
 * reaches. A child is registered with the handle, a watchdog marks the handle as timed out after a
 * limit, and the two can happen in either order. The tests read the agent's output to its end
 * before they wait for its exit, so a process left holding a pipe shows up as a delay.
 */
#include "plumewise/agents/sdk/runner/cancel_handle.hpp"

#include <signal.h>

#include <fstream>

#include <gtest/gtest.h>

#include "plumewise/agents/sdk/runner/agent_process.hpp"
#include "plumewise/testing/program_run.hpp"
#include "drain_output.hpp"
#include "stand_in_path.hpp"

namespace plumewise::agents::sdk::runner {
namespace {

using kinds::AgentKind;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

using test::drain;

// The time-out is remembered by the handle, so a child registered afterwards is killed at once.
// Otherwise a time-out during the spawn would be lost and the shell would sleep its full 30
// seconds.
TEST(CancelHandle, ATimeOutBeforeRegistrationKillsTheChildWhenItIsRegistered) {
    auto handle = std::make_shared<CancelHandle>();
    EXPECT_TRUE(handle->mark_timed_out());
    EXPECT_FALSE(handle->mark_timed_out()) << "the time-out acts once";
    auto child = std::make_shared<foundation::process::StreamingChild>(
        foundation::process::ChildCommand{.argv = {"/bin/sh", "-c", "sleep 30"}});
    child->close_input();
    handle->register_child(child);
    EXPECT_EQ(child->wait().signal, SIGKILL);
    handle->remove();
    handle->kill();  // nothing registered: nothing happens
}

TEST(CancelHandle, TheWatchdogEndsAHangingAgentAndEverythingItStarted) {
    // In the second round the grandchild holds the output pipes. If the kill hit just the agent,
    // the drain would go on until its 20 second deadline and break the 2500 ms bound below.
    for (bool grandchild : {false, true}) {
        const char* what = grandchild ? "a grandchild that holds the pipes" : "an agent that sleeps";
        StandInPath path;
        const std::filesystem::path pid_file = path.agents.record_folder("grandchild.pid");
        const std::string scenario = (grandchild ? "grandchild 30000 " + pid_file.string() + "\n" : "") + "sleep 30000\n";
        path.agents.scenario("codex", scenario);
        auto handle = std::make_shared<CancelHandle>();
        const auto start = Clock::now();
        auto agent = spawn_agent_process(AgentKind::Codex, "p", {});
        // The handle gets its child before the watchdog starts, so the kill comes from the
        // watchdog and not from the registration.
        handle->register_child(agent->child());
        WatchdogStop watchdog = start_timeout_watchdog(handle, milliseconds(1000));
        drain(*agent);
        EXPECT_EQ(agent->child()->wait().signal, SIGKILL) << what;
        const auto took = Clock::now() - start;
        EXPECT_GE(took, milliseconds(900)) << what;
        EXPECT_LT(took, milliseconds(2500)) << what;
        EXPECT_TRUE(handle->timed_out());
        if (grandchild) {
            int pid = 0;
            std::ifstream(pid_file) >> pid;
            ASSERT_GT(pid, 0);
            EXPECT_TRUE(testing::process_ends_soon(pid)) << "the kill reached the whole group";
        }
        handle->remove();
    }
}

// The agent sleeps for 600 ms against a limit of 200 ms. The watchdog object is destroyed at once
// at the end of its inner block; if it still fired, the exit code 0 could not be reached.
TEST(CancelHandle, AStoppedWatchdogKillsNothing) {
    StandInPath path;
    path.agents.scenario("claude", "sleep 600\nexit 0\n");
    auto handle = std::make_shared<CancelHandle>();
    auto agent = spawn_agent_process(AgentKind::Claude, "p", {});
    handle->register_child(agent->child());
    { WatchdogStop stopped = start_timeout_watchdog(handle, milliseconds(200)); }
    drain(*agent);
    EXPECT_EQ(agent->child()->wait().code, 0);
    EXPECT_FALSE(handle->timed_out());
}

TEST(CancelHandle, ParallelRunsEndIndependently) {
    StandInPath path;
    path.agents.scenario("gemini", "out quick\n");
    path.agents.scenario("pi", "sleep 30000\n");
    auto quick = spawn_agent_process(AgentKind::Gemini, "p", {});
    // The order matters: a process started later could inherit the first one's pipe ends, and then
    // the quick output would not end until the slow agent did.
    auto slow = spawn_agent_process(AgentKind::Pi, "p", {});  // started after, while the first runs
    const auto start = Clock::now();
    drain(*quick);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10)) << "the slow run holds none of the quick one's pipes";
    EXPECT_EQ(quick->child()->wait().code, 0);
    // Ends the 30 second sleeper, which has no watchdog here.
    slow->child()->kill();
}

}  // namespace
}  // namespace plumewise::agents::sdk::runner
