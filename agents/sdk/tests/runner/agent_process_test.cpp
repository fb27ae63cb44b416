#include "plumewise/agents/sdk/runner/agent_process.hpp"

#include <gtest/gtest.h>

#include "plumewise/agents/sdk/runner/runner_error.hpp"
#include "plumewise/core/logging/logging.hpp"
#include "plumewise/testing/fresh_process.hpp"
#include "plumewise/testing/scoped_env.hpp"
#include "plumewise/testing/scratch_dir.hpp"
#include "drain_output.hpp"
#include "stand_in_path.hpp"

namespace plumewise::agents::sdk::runner {
namespace {

using kinds::AgentKind;
using Clock = std::chrono::steady_clock;
using events::OutputStream;
using testing::read_file;

// Every byte value but the line feed, and line feeds between: more than a pipe holds.
std::string large_prompt() {
    std::string prompt;
    // (i % 255) + 1 runs from 1 to 255, so no zero byte occurs: i = 1 gives 2, i = 254 gives 255
    // and i = 255 starts again at 1. Multiples of 97 become line feeds.
    for (int i = 0; prompt.size() < 300'000; ++i) prompt += static_cast<char>(i % 97 == 0 ? '\n' : (i % 255) + 1);
    return prompt + "no final line feed";
}

using test::drain;

TEST(AgentProcess, TheAgentGetsItsCommandFolderAndPromptExactly) {
    StandInPath path;
    testing::ScratchDir work;
    const auto record = path.agents.record_folder("claude");
    path.agents.scenario("claude", "record " + record.string() + "\nstdin all\nout hi\nerr note\nout-raw tail\\xff\n");
    const std::string prompt = large_prompt();

    auto agent = spawn_agent_process(AgentKind::Claude, prompt, {.cwd = work.path(), .yolo = true});
    std::vector<OutputLine> lines = drain(*agent);
    EXPECT_FALSE(agent->join_prompt_writer());
    EXPECT_EQ(agent->child()->wait().code, 0);

    EXPECT_EQ(read_file(record / "stdin"), prompt) << "no byte changed, no line feed added";
    EXPECT_EQ(read_file(record / "argv"), "claude\n-p\n-\n--dangerously-skip-permissions\n--output-format\njson\n");
    EXPECT_EQ(read_file(record / "cwd"), work.path().string());
    // Each stream keeps its order; the two streams interleave as they arrive.
    std::vector<std::string> out, err;
    for (const OutputLine& line : lines) (line.stream == OutputStream::Stdout ? out : err).push_back(line.bytes);
    EXPECT_EQ(out, (std::vector<std::string>{"hi\n", "tail\xff"})) << "a last line without a line feed arrives";
    EXPECT_EQ(err, (std::vector<std::string>{"note\n"}));
}

TEST(AgentProcess, ExtraVariablesReachTheAgentsThatTakeThem) {
    StandInPath path;
    const auto record = path.agents.record_folder("codex");
    path.agents.scenario("codex", "record " + record.string() + "\nenv CODEX_HOME\nenv SANDBOX_MOUNTS\n");
    AgentRunOptions options{.isolation = SkillIsolation{.skill_path = "/s", .codex_home = "/scratch/codex-home"}};
    auto agent = spawn_agent_process(AgentKind::Codex, "p", options);
    drain(*agent);
    EXPECT_EQ(read_file(record / "env"), "CODEX_HOME=/scratch/codex-home\nSANDBOX_MOUNTS unset\n");
}

TEST(AgentProcess, PiReadsOneJsonPromptLineAndItsInputStaysOpenUntilReleased) {
    StandInPath path;
    const auto record = path.agents.record_folder("pi");
    path.agents.scenario("pi", "record " + record.string() + "\nstdin prompt-line\nout got prompt\nstdin all\nout input closed\n");
    auto agent = spawn_agent_process(AgentKind::Pi, "say \"hi\"\nnow", {});

    // next_line gives nothing once its deadline passes. The twenty seconds only bound a run that
    // goes wrong, while the 300 ms further down are a wait that is expected to run out.
    std::optional<OutputLine> first = agent->next_line(Clock::now() + std::chrono::seconds(20));
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->bytes, "got prompt\n");
    EXPECT_EQ(read_file(record / "prompt-type"), "prompt");
    EXPECT_EQ(read_file(record / "prompt-message"), "say \"hi\"\nnow");
    EXPECT_FALSE(agent->next_line(Clock::now() + std::chrono::milliseconds(300)).has_value())
        << "the input is still open";

    agent->release_prompt_writer();
    std::optional<OutputLine> closed = agent->next_line(Clock::now() + std::chrono::seconds(20));
    ASSERT_TRUE(closed.has_value());
    EXPECT_EQ(closed->bytes, "input closed\n");
    EXPECT_FALSE(agent->join_prompt_writer());
}

TEST(AgentProcess, AnAgentThatNeverReadsItsPromptIsNoFailure) {
    if (plumewise::testing::ran_in_fresh_process()) return;  // the log is set up once per process
    // Both variables are set before init_logging, so that the info message passes the filter and
    // can be searched as plain text.
    testing::ScopedEnv filter(std::string(core::logging::kLogFilterEnvVar), "plumewise_agents=info");
    testing::ScopedEnv no_colour("NO_COLOR", "1");
    core::logging::init_logging(false);
    StandInPath path;
    path.agents.scenario("gemini", "out bye\nexit 0\n");

    ::testing::internal::CaptureStderr();
    // The prompt is larger than the pipe, so the writer cannot finish before the child exits and
    // it meets a broken pipe.
    auto agent = spawn_agent_process(AgentKind::Gemini, large_prompt(), {});
    std::vector<OutputLine> lines = drain(*agent);
    // The writer is joined before the capture ends, so its message is sure to be in the captured
    // text.
    const std::error_code written = agent->join_prompt_writer();
    const std::string log = ::testing::internal::GetCapturedStderr();

    EXPECT_FALSE(written) << written.message();
    EXPECT_EQ(agent->child()->wait().code, 0);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(log.find("stdin closed by child before prompt write (BrokenPipe); continuing"), std::string::npos) << log;
}

TEST(AgentProcess, AProgramThatCannotStartFailsBeforeAnyThreadStarts) {
    StandInPath path({});
    try {
        spawn_agent_process(AgentKind::Claude, "p", {});
        FAIL() << "no claude on PATH";
    } catch (const RunnerError& error) {
        EXPECT_EQ(error.kind(), RunnerError::Kind::SpawnFailed);
        EXPECT_EQ(std::string(error.what()), "Failed to spawn process: program 'claude' not found");
    }
}

TEST(AgentProcess, ACursorRunStartsTheNameThatIsInstalled) {
    StandInPath path({"cursor-agent"});
    const auto record = path.agents.record_folder("cursor");
    path.agents.scenario("default", "record " + record.string() + "\n");
    auto agent = spawn_agent_process(AgentKind::Cursor, "p", {});
    drain(*agent);
    // The child sees the installed name as its first argument, while argv() on the process still
    // begins with 'agent'.
    EXPECT_EQ(read_file(record / "argv"), "cursor-agent\n--print\n--output-format\njson\n");
    EXPECT_EQ(agent->argv().front(), "agent") << "the vector stays as built";
}

}  // namespace
}  // namespace plumewise::agents::sdk::runner
