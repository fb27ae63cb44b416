#include "plumewise/agents/runtime/dispatch/agent_run_task.hpp"

#include "../builtin/run_fixture.hpp"
#include "plumewise/core/logging/logging.hpp"
#include "plumewise/testing/fresh_process.hpp"
#include "plumewise/testing/scoped_env.hpp"
#include "plumewise/testing/stand_in_agents.hpp"

namespace plumewise::agents::runtime::builtin::testing {
namespace {

namespace fs = std::filesystem;
using dispatch::AgentRunResult;
using dispatch::AgentRunSettings;
using dispatch::run_agent_events_blocking_task;

/// A launcher that fails the test when anything is launched.
class NoLaunches : public sdk::runner::AgentLauncher {
public:
    std::shared_ptr<sdk::runner::LaunchedAgent> launch(sdk::kinds::AgentKind kind, std::string_view,
                                                       const sdk::runner::AgentRunOptions&) override {
        ADD_FAILURE() << "launched " << kind.key();
        // The throw ends the function without a LaunchedAgent to return; the failure recorded just
        // before it is what marks the test as failed.
        throw sdk::runner::RunnerError::spawn_failed("not in this test");
    }
};

class AgentRunTaskTest : public BuiltinRunTest {
protected:
    // Runs one prompt in the fixture's workspace with the current streaming mode. A given snapshot
    // replaces the whole environment instead of being merged into it, so callers start from
    // environment() and change a copy. The settings hold only a pointer to no_launches_, which
    // outlives the blocking call.
    AgentRunResult dispatch(const std::string& key, const std::string& prompt,
                            std::optional<foundation::platform::EnvironmentSnapshot> snapshot = std::nullopt) {
        sdk::runner::AgentRunOptions options;
        options.cwd = workspace_.path();
        options.stream = streamed();
        AgentRunSettings settings{.agent_key = key, .launcher = &no_launches_};
        settings.environment = snapshot ? *snapshot : environment();
        return run_agent_events_blocking_task(options, prompt, settings);
    }

    NoLaunches no_launches_;
};

// Uses the suite name AgentRunTask because GoogleTest does not allow plain TEST cases in the suite
// of a fixture class such as AgentRunTaskTest.
TEST(AgentRunTask, OnlyTheExactBuiltInKeyRunsInProcess) {
    NoLaunches no_launches;
    const plumewise::testing::ScratchDir sessions;
    AgentRunSettings settings{.launcher = &no_launches};
    // The environment holds a key, a model address and a sessions directory, so a refusal below
    // comes from the agent key and not from missing settings.
    settings.environment.variables = {{"OPENAI_API_KEY", "test-key"}, {"TARNEX_LLM_URL", "http://127.0.0.1:9/v1"},
                                      {"TARNEX_SESSIONS_DIR", sessions.path().string()}};
    // A different case, a trailing blank and an unknown word are refused alike, so the key is
    // neither trimmed nor case-folded.
    for (const std::string key : {"Tarnex", "tarnex ", "foo"}) {
        settings.agent_key = key;
        const AgentRunResult result = run_agent_events_blocking_task({}, "go", settings);
        ASSERT_TRUE(result.error) << key;
        EXPECT_EQ(result.error->kind(), sdk::runner::RunnerError::Kind::NotRunnable);
        EXPECT_EQ(result.error->what(),
                  "Agent '" + key + "' is not runnable. Supported: codex, claude, gemini, opencode, cursor, pi, tarnex");
        EXPECT_TRUE(result.events.empty());
    }
    // A directory that is still empty after all three attempts shows that no session was stored
    // before the refusal.
    EXPECT_TRUE(fs::is_empty(sessions.path()));
}

TEST(AgentRunTask, OtherKeysRunTheAgentProgram) {
    const plumewise::testing::StandInAgents agents({"claude"});
    plumewise::testing::ScopedEnv path("PATH", agents.bin().string());
    plumewise::testing::ScopedEnv scenarios("FAKE_AGENT_SCENARIO", agents.scenario_variable());
    agents.scenario("claude", "out plain words\nexit 0\n");
    sdk::runner::AgentRunOptions options;
    const plumewise::testing::ScratchDir workspace;
    options.cwd = workspace.path();
    // No launcher is set here, unlike in the other tests, because this run has to start a real
    // process.
    const AgentRunResult result = run_agent_events_blocking_task(options, "go", {.agent_key = "claude"});
    // GoogleTest evaluates the streamed message only when the assertion fails, so error is
    // dereferenced only if output is empty.
    ASSERT_TRUE(result.output) << result.error->what();
    EXPECT_EQ(result.output->stdout_bytes, "plain words\n");
    ASSERT_FALSE(result.events.empty());
    EXPECT_EQ(result.events[0].agent_key, "claude");
}

TEST_P(AgentRunTaskTest, ABuiltInRunThatCannotStartRecordsOneErrorAndLogsNoPrompt) {
    if (plumewise::testing::ran_in_fresh_process()) return;  // the log is set up once per process
    // Both variables have to be in place before init_logging. The filter lets debug records of
    // plumewise through, and without colour codes the log can be searched as plain text.
    plumewise::testing::ScopedEnv filter(std::string(core::logging::kLogFilterEnvVar), "plumewise=debug");
    plumewise::testing::ScopedEnv no_colour("NO_COLOR", "1");
    core::logging::init_logging(false);
    foundation::platform::EnvironmentSnapshot no_key = environment();
    // Without the key the run fails while starting, before a session is stored or the model is
    // called; the checks on sessions_ and model_ below depend on this.
    no_key.variables.erase("OPENAI_API_KEY");

    ::testing::internal::CaptureStderr();
    const AgentRunResult result = dispatch("tarnex", "the secret prompt", no_key);
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(result.error);
    EXPECT_STREQ(result.error->what(), "Failed to spawn process: built-in tarnex agent failed to start");
    ASSERT_EQ(result.events.size(), 1u);
    const events::AgentEvent& event = result.events[0];
    EXPECT_EQ(event.agent_key, "tarnex");
    EXPECT_EQ(event.seq, 0u);
    EXPECT_EQ(event.stream, events::OutputStream::Stderr);
    ASSERT_TRUE(std::holds_alternative<events::RawLine>(event.payload));
    // Only the start of the line is compared, so the list of checked variable names may change
    // without breaking this test.
    EXPECT_TRUE(std::get<events::RawLine>(event.payload)
                    .line.starts_with("E_WENDLOOP_NO_API_KEY: API key not found (checked: "));
    EXPECT_TRUE(fs::is_empty(sessions_.path()));
    EXPECT_EQ(model_.calls(), 0u);
    // The log gives the length of the prompt in place of its text: "the secret prompt" has 17
    // characters.
    EXPECT_NE(log.find("run_agent_events agent_key=tarnex prompt_len=17 "), std::string::npos) << log;
    EXPECT_EQ(log.find("secret"), std::string::npos) << log;
}

TEST_P(AgentRunTaskTest, ABuiltInRunCollectsItsTextsAndNumbersEveryEvent) {
    ScriptedTurn deltas = says("abc");
    deltas.deltas = {"a", "b", "c"};
    script({deltas});
    const AgentRunResult result = dispatch("tarnex", "go");
    ASSERT_TRUE(result.output) << result.error->what();
    // Deltas are collected without a line end and the final text with one. Streaming therefore
    // gives "a", "b", "c" and then "abc\n", while a plain reply gives only the final text.
    EXPECT_EQ(result.output->stdout_bytes, streamed() ? "abcabc\n" : "abc\n");
    ASSERT_FALSE(result.events.empty());
    EXPECT_TRUE(std::holds_alternative<events::SessionStarted>(result.events[0].payload));
    // Numbers start at 0 with the session event and have no gaps, whatever kind of event follows.
    for (std::size_t i = 0; i < result.events.size(); ++i) EXPECT_EQ(result.events[i].seq, i);
}

TEST_P(AgentRunTaskTest, TheLastUsageAndQuotaOfARunAreKept) {
    // The tool call makes the loop ask the model a second time, which gives two usage reports in
    // one run. The later 7 must replace the 1; a sum would give 8.
    ScriptedTurn first = calls("c1", "read_file", {{"path", "a"}});
    first.input_tokens = 1;
    ScriptedTurn second = says("done");
    second.input_tokens = 7;
    script({first, second});
    const AgentRunResult used = dispatch("tarnex", "go");
    ASSERT_TRUE(used.output);
    EXPECT_EQ(used.output->usage, (events::TokenUsage{.input_tokens = 7, .output_tokens = 2}));

    // The run has already started when this 429 arrives, so the failure is reported through output
    // and its quota, not through result.error.
    model_.enqueue(plumewise::testing::ScriptedReply::json(R"({"error":"slow down"})", 429));
    const AgentRunResult limited = dispatch("tarnex", "go");
    ASSERT_TRUE(limited.output);
    EXPECT_EQ(limited.output->exit_code, 1);
    ASSERT_TRUE(limited.output->quota);
    EXPECT_EQ(limited.output->quota->category, events::QuotaCategory::Requests);
    EXPECT_NE(limited.output->stderr_bytes.find("HTTP 429"), std::string::npos);
    std::vector<events::AgentEvent> reports;
    for (const events::AgentEvent& event : limited.events) {
        if (event.stream == events::OutputStream::Stderr) reports.push_back(event);
    }
    ASSERT_EQ(reports.size(), 1u) << "an error that passed the sink is not reported again";
    EXPECT_TRUE(std::holds_alternative<events::QuotaExceeded>(reports[0].payload));
}

// Bool() runs each TEST_P twice, with false and with true, so expectations have to hold for both
// reply forms or branch on streamed().
INSTANTIATE_TEST_SUITE_P(Replies, AgentRunTaskTest, ::testing::Bool(), stream_name);

}  // namespace
}  // namespace plumewise::agents::runtime::builtin::testing
