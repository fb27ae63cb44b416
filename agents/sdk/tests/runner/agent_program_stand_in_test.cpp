// Whole runs of the stand-in agent program under each agent's name, through real pipes.

#include <fstream>

#include <gtest/gtest.h>

#include "plumewise/agents/sdk/runner/agent_program_run.hpp"
#include "plumewise/agents/sdk/runner/runner_error.hpp"
#include "plumewise/core/logging/logging.hpp"
#include "plumewise/testing/scoped_env.hpp"
#include "plumewise/testing/program_run.hpp"
#include "stand_in_path.hpp"

namespace plumewise::agents::sdk::runner {
namespace {

using kinds::AgentKind;
using Clock = std::chrono::steady_clock;
using events::AgentEvent;
using events::OutputStream;
using events::TokenUsage;
using std::chrono::milliseconds;
using Kinds = std::vector<std::string_view>;

// The text holds both the status 429 and the message "Daily limit". The Claude run below must
// report the Daily category from it, so a change to this message can change the expected category.
const std::string kClaude429 = R"(API Error: 429 {"type":"error","error":{"type":"rate_limit_error","message":"Daily limit"}})";

struct DialectRun {
    AgentKind kind;
    std::string scenario;
    Kinds stdout_kinds;  // the payload kinds of the run's standard output events, Result last
    // Kept apart from the standard output kinds because the two pipes are read side by side, so
    // the order of events between the streams is not fixed. The order within one stream is.
    Kinds stderr_kinds;
    // Compared as a whole with the run's usage, so a field that a row does not name must still
    // have its default value in the result.
    std::optional<TokenUsage> usage;
    std::string answer;
    int exit_code = 0;
    // Empty means that the run must report no quota at all, as in the OpenCode row, which prints
    // nothing on standard error.
    std::optional<events::QuotaCategory> quota;
};

// Usage adds up over turns: Codex reports 10 and 20 input tokens, 1 and 2 output tokens, and 2
// cached ones in the first turn alone, which gives 30, 3 and 2. Its "thread.started" line gives no
// event, the command gives ToolUse and ToolResult, and each completed turn gives Terminal and
// TokenUsageLine.
std::vector<DialectRun> dialect_runs() {
    // The answer is not a plain join of the messages: Gemini's piece "Hel" followed by the result
    // "Hello" must give "Hello". Pi's turn end has the text parts "a" and "b" around an image,
    // which gives "ab". Pi's 429 comes as a response on standard output, so its quota event is
    // expected there and its standard error list is empty.
    return {
        {AgentKind::Claude,
         "out {\"type\":\"system\",\"subtype\":\"init\",\"session_id\":\"s1\"}\n"
         "out {\"type\":\"assistant\",\"message\":{\"model\":\"m\",\"content\":[{\"type\":\"text\",\"text\":\"hi\"},"
         "{\"type\":\"tool_use\",\"id\":\"t1\",\"name\":\"Bash\",\"input\":{\"command\":\"ls\"}}]}}\n"
         "out {\"type\":\"user\",\"message\":{\"content\":[{\"type\":\"tool_result\",\"tool_use_id\":\"t1\",\"content\":\"a.txt\"}]}}\n"
         "out {\"type\":\"result\",\"subtype\":\"success\",\"is_error\":false,\"duration_ms\":5,\"duration_api_ms\":4,"
         "\"num_turns\":1,\"session_id\":\"s1\",\"result\":\"done\",\"total_cost_usd\":0.01,"
         "\"usage\":{\"input_tokens\":3,\"output_tokens\":2,\"cache_read_input_tokens\":1}}\n"
         "err " + kClaude429 + "\n",
         {"StreamMessage", "ToolUse", "ToolResult", "StreamMessage", "Terminal", "TokenUsageLine", "Result"},
         {"RawLine", "QuotaExceeded"},
         TokenUsage{.input_tokens = 3, .output_tokens = 2, .cache_read_tokens = 1}, "done", 0, events::QuotaCategory::Daily},
        {AgentKind::Codex,
         "out {\"type\":\"thread.started\"}\n"
         "out {\"type\":\"item.completed\",\"item\":{\"id\":\"c1\",\"type\":\"command_execution\",\"command\":\"ls\","
         "\"aggregated_output\":\"a.txt\",\"exit_code\":0}}\n"
         "out {\"type\":\"item.completed\",\"item\":{\"type\":\"agent_message\",\"text\":\"done\"}}\n"
         "out {\"type\":\"turn.completed\",\"usage\":{\"input_tokens\":10,\"output_tokens\":1,\"cached_input_tokens\":2}}\n"
         "out {\"type\":\"turn.completed\",\"usage\":{\"input_tokens\":20,\"output_tokens\":2}}\n"
         "err Rate limit reached for tokens per min\n"
         "err 429 Too Many Requests, try again in 5 hours\n"
         "exit 1\n",
         {"ToolUse", "ToolResult", "StreamMessage", "Terminal", "TokenUsageLine", "Terminal", "TokenUsageLine", "Result"},
         {"RawLine", "QuotaExceeded", "RawLine", "QuotaExceeded"},
         TokenUsage{.input_tokens = 30, .output_tokens = 3, .cache_read_tokens = 2}, "done", 1, events::QuotaCategory::Tokens},
        {AgentKind::Gemini,
         "out {\"type\":\"message\",\"role\":\"assistant\",\"content\":\"Hel\",\"delta\":true,\"session_id\":\"g1\"}\n"
         "out {\"type\":\"result\",\"result\":\"Hello\",\"stats\":{\"input_tokens\":7,\"output_tokens\":2,\"total_tokens\":9,\"cached\":1}}\n"
         "err [{\"error\":{\"code\":429,\"message\":\"\"}}]\n",
         {"StreamMessage", "StreamMessage", "TokenUsageLine", "Result"}, {"QuotaExceeded"},
         TokenUsage{.input_tokens = 7, .output_tokens = 2, .total_tokens = 9, .cache_read_tokens = 1}, "Hello", 0,
         events::QuotaCategory::Unknown},
        {AgentKind::OpenCode,
         "out {\"type\":\"text\",\"part\":{\"text\":\"hi\"}}\n"
         "out {\"type\":\"tool_use\",\"part\":{\"output\":\"ok\"}}\n"
         "out {\"type\":\"step_finish\",\"part\":{\"tokens\":{\"input\":10,\"output\":2,\"cache\":{\"read\":4}}}}\n",
         {"StreamMessage", "StreamMessage", "TokenUsageLine", "Result"}, {},
         TokenUsage{.input_tokens = 10, .output_tokens = 2, .cache_read_tokens = 4}, "hi"},
        {AgentKind::Cursor,
         "out {\"type\":\"message\",\"text\":\"par\"}\n"
         "out {\"type\":\"result\",\"result\":\"final\",\"usage\":{\"inputTokens\":5,\"outputTokens\":1,\"cacheReadTokens\":2}}\n"
         "err structured-log.info {\"metadata\":{\"outcome\":\"error\",\"error_text\":\"You hit the Opus limit\"}}\n",
         {"StreamMessage", "StreamMessage", "TokenUsageLine", "Result"}, {"RawLine", "QuotaExceeded"},
         TokenUsage{.input_tokens = 5, .output_tokens = 1, .cache_read_tokens = 2}, "final", 0,
         events::QuotaCategory::Unknown},
        {AgentKind::Pi,
         "stdin prompt-line\n"
         "out {\"type\":\"message_update\",\"assistantMessageEvent\":{\"type\":\"text_delta\",\"delta\":\"a\"}}\n"
         "out {\"type\":\"turn_end\",\"message\":{\"content\":[{\"type\":\"text\",\"text\":\"a\"},{\"type\":\"image\"},"
         "{\"type\":\"text\",\"text\":\"b\"}],\"stopReason\":\"stop\",\"usage\":{\"input\":3,\"output\":1,\"cost\":{\"total\":0.002}}}}\n"
         "out {\"type\":\"compaction_end\",\"result\":{\"tokensBefore\":12000}}\n"
         "out {\"type\":\"response\",\"success\":false,\"error\":\"429 Too Many Requests\"}\n"
         "out {\"type\":\"agent_settled\"}\n"
         "stdin lines\n",
         {"StreamMessage", "StreamMessage", "Terminal", "TokenUsageLine", "StreamMessage", "QuotaExceeded", "Result"}, {},
         TokenUsage{.input_tokens = 3, .output_tokens = 1}, "ab", 0, events::QuotaCategory::Requests},
    };
}

// Picks one stream's events in the order they were recorded, which makes a comparison possible
// without depending on how the two streams were interleaved.
Kinds kinds_on(const std::vector<AgentEvent>& list, OutputStream stream) {
    Kinds kinds;
    for (const AgentEvent& event : list) {
        if (event.stream == stream) kinds.push_back(events::payload_kind_name(event.payload));
    }
    return kinds;
}

// Each row is played once through the real launcher. Checks on the event list cover both streams
// together where the order is fixed: the numbering, and the Result at the very end.
TEST(AgentProgramStandIn, EachDialectRunGivesItsEventsUsageAnswerAndExitCode) {
    for (const DialectRun& run : dialect_runs()) {
        const std::string what(run.kind.key());
        // Made anew for each row, so that one agent's default scenario is not left in place for
        // the next. It has to stay alive until the run has ended.
        StandInPath path;
        path.agents.scenario("default", run.scenario);  // whichever name the kind launches
        std::vector<AgentEvent> list;
        // The run appends its events to the list while it reads, and returns the totals
        // separately. The 20 seconds are there to stop a hanging run; these scripts contain no
        // sleep.
        AgentRunOutput output = run_agent_program(run.kind, "p", {.timeout = milliseconds(20000)}, list);

        EXPECT_EQ(kinds_on(list, OutputStream::Stdout), run.stdout_kinds) << what;
        EXPECT_EQ(kinds_on(list, OutputStream::Stderr), run.stderr_kinds) << what;
        for (std::size_t i = 0; i < list.size(); ++i) {
            // Both streams share one counter that starts at 0 and has no gaps, so an event's seq
            // is also its index in the list. The raw line test below looks events up that way.
            EXPECT_EQ(list[i].seq, i) << what;
            EXPECT_EQ(list[i].agent_key, what);
        }
        // This must stop the test when it fails, because back() on an empty list is undefined
        // behaviour.
        ASSERT_FALSE(list.empty()) << what;
        EXPECT_EQ(std::get<events::Result>(list.back().payload).text, run.answer) << what;
        EXPECT_EQ(output.usage, run.usage) << what;
        EXPECT_EQ(output.exit_code, run.exit_code) << what;
        // Pi's script is the one that prints "agent_settled"; the other agents just exit, and
        // their runs must not count as settled.
        EXPECT_EQ(output.settled, run.kind == AgentKind::Pi) << what;
        // An assertion that ends the test here keeps the next line from reading an empty quota.
        // Codex shows why order matters there: its first quota line names tokens per minute, and
        // Tokens must survive the second 429 line.
        ASSERT_EQ(output.quota.has_value(), run.quota.has_value()) << what;
        if (run.quota) EXPECT_EQ(output.quota->category, *run.quota) << what << ": the first quota is kept";
    }
}

// With raw line events switched on, a message points back to the transport line it was parsed
// from. Since seq equals the index, a message with raw_line_seq 4 must find a RawTransportLine at
// list[4].
TEST(AgentProgramStandIn, RawTransportLinesComeFirstAndCarryTheSeqOfTheirMessages) {
    for (const DialectRun& run : dialect_runs()) {
        const std::string what(run.kind.key());
        StandInPath path;
        path.agents.scenario("default", run.scenario);  // whichever name the kind launches
        std::vector<AgentEvent> list;
        run_agent_program(run.kind, "p", {.timeout = milliseconds(20000), .raw_line_events = true}, list);
        std::size_t messages = 0;
        for (const AgentEvent& event : list) {
            const auto* message = std::get_if<events::StreamMessage>(&event.payload);
            if (!message) continue;
            ++messages;
            // Checked before the lookup below: a raw_line_seq smaller than the message's own seq
            // also keeps the index inside the list.
            ASSERT_LT(message->raw_line_seq, event.seq) << what;
            const auto* raw = std::get_if<events::RawTransportLine>(&list[message->raw_line_seq].payload);
            ASSERT_NE(raw, nullptr) << what;
            EXPECT_EQ(raw->seq, message->raw_line_seq) << what;
            // The scripted lines that give messages are JSON objects, so a line end left on the
            // raw text would show up as a last character other than the brace.
            EXPECT_EQ(raw->raw.back(), '}') << what << ": without its line end";
        }
        // The loop skips everything that is not a message, so without this count a run with no
        // messages would pass unchecked.
        EXPECT_GT(messages, 0u) << what;
    }
}

// The stand-in's grandchild, whose pid is in `pid_file`, ended with its group.
void expect_group_ended(const std::filesystem::path& pid_file) {
    // Stays 0 when the file is missing or holds no number, and the assertion below then fails
    // before 0 can be used as a process id.
    int pid = 0;
    std::ifstream(pid_file) >> pid;
    // In a helper function this returns from the helper alone; the calling test goes on. It also
    // requires the function to return void.
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(testing::process_ends_soon(pid)) << "no process of the group is left";
}

// Not even a Result is added when there was no output, unlike the runs above, which end with one.
// A non-zero exit such as 4 is returned in the output and does not throw.
TEST(AgentProgramStandIn, AnAgentThatPrintsNothingGivesNoEvents) {
    StandInPath path;
    path.agents.scenario("gemini", "exit 4\n");
    std::vector<AgentEvent> list;
    AgentRunOutput output = run_agent_program(AgentKind::Gemini, "p", {}, list);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(output.stdout_bytes, "");
    EXPECT_EQ(output.stderr_bytes, "");
    EXPECT_FALSE(output.usage.has_value());
    EXPECT_FALSE(output.quota.has_value());
    EXPECT_EQ(output.exit_code, 4);
}

// The script settles and then sleeps for 30 seconds. The run must wait for the grace period, end
// the whole process group, and still report exit code 0 instead of the kill it needed.
TEST(AgentProgramStandIn, APiThatStaysAfterSettlingIsEndedWithItsGroupAndTheRunSucceeds) {
    StandInPath path;
    const std::filesystem::path pid_file = path.agents.record_folder("grandchild.pid");
    // The grandchild is started before the settled line, so that its pid can be in the file before
    // the grace period runs out. Its own 30 seconds are long enough that it would outlive the test
    // if the kill missed it.
    path.agents.scenario("pi", "stdin prompt-line\ngrandchild 30000 " + pid_file.string() +
                                   "\nout {\"type\":\"agent_settled\"}\nstdin lines\nsleep 30000\n");
    std::vector<AgentEvent> list;
    const auto start = Clock::now();
    // The launcher is named here just to reach the argument after it, which shortens the grace
    // period to 300 ms.
    AgentRunOutput output = run_agent_program(AgentKind::Pi, "p", {.timeout = milliseconds(20000)}, list,
                                              process_launcher(), {.grace = milliseconds(300)});
    // Five seconds lies well below both the 20 second time-out and the 30 second sleep, so passing
    // means that the grace period ended the run.
    EXPECT_LT(Clock::now() - start, milliseconds(5000));
    EXPECT_TRUE(output.settled);
    EXPECT_EQ(output.exit_code, 0);
    // The settled line is a control message: it gives no event and, with no other output, no
    // Result either.
    EXPECT_TRUE(list.empty());
    expect_group_ended(pid_file);
}

// The agent prints one line on each stream and then hangs. The time-out has to surface as an
// exception that carries what was printed so far, and it has to end the grandchild too.
TEST(AgentProgramStandIn, ATimeOutDuringOutputFailsTheRunPromptly) {
    StandInPath path;
    const std::filesystem::path pid_file = path.agents.record_folder("grandchild.pid");
    path.agents.scenario("codex", "out {\"type\":\"thread.started\"}\nerr working\ngrandchild 30000 " + pid_file.string() +
                                      "\nsleep 30000\n");
    std::vector<AgentEvent> list;
    const auto start = Clock::now();
    try {
        run_agent_program(AgentKind::Codex, "p", {.timeout = milliseconds(1000)}, list);
        // Returns from the test at once without throwing, so the handler below does not see it.
        FAIL() << "the run did not time out";
    } catch (const RunnerError& error) {
        EXPECT_EQ(error.kind(), RunnerError::Kind::TimedOut);
        EXPECT_EQ(std::string(error.what()), "Agent timed out after 1.000s");
        // The bytes are kept as printed, line end included, even though this line gave no event.
        EXPECT_EQ(error.stdout_bytes(), "{\"type\":\"thread.started\"}\n");
        EXPECT_EQ(error.stderr_bytes(), "working\n");
    }
    const auto took = Clock::now() - start;
    // The lower bound shows that the run was not cut off early, with 100 ms of slack below the
    // 1000 ms limit. The upper bound is far from the 30 seconds that the script would sleep.
    EXPECT_GE(took, milliseconds(900));
    EXPECT_LT(took, milliseconds(2500));
    // The list belongs to the caller, so events recorded before the exception remain in it. A
    // failed run adds no Result, and "thread.started" gives no event, which leaves one.
    EXPECT_EQ(list.size(), 1u) << "the text line on standard error";
    expect_group_ended(pid_file);
}

// The agent prints about 3 MB against a limit of 1 MiB. Reading must go on past the limit, or the
// agent would block on a full pipe and never reach its exit.
TEST(AgentProgramStandIn, OutputPastTheLimitIsLeftOutWithOneWarningAndTheAgentEndsNormally) {
    // Keeps colour codes out of the log, so that the search for the warning text below meets plain
    // characters.
    testing::ScopedEnv no_colour("NO_COLOR", "1");
    core::logging::init_logging(false);
    StandInPath path;
    // With its line end each line takes 100 bytes, which keeps the sums below simple.
    const std::string line(99, 'x');
    // Printed after the 30000 filler lines, so it lies past the limit for certain.
    const std::string answer = R"({"type":"text","part":{"text":"end"}})";
    path.agents.scenario("opencode", "repeat 30000 " + line + "\nerr done\nout " + answer + "\n");

    ::testing::internal::CaptureStderr();
    std::vector<AgentEvent> list;
    const AgentRunOutput output = run_agent_program(AgentKind::OpenCode, "p", {}, list, process_launcher(),
                                                    {.output_limit = 1024 * 1024});
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(output.exit_code, 0) << "the agent was never blocked";
    // The limit is 1024 * 1024 = 1048576 bytes. 10485 lines take 1048500, and one more would make
    // 1048600, so the last 76 bytes of room stay unused instead of holding part of a line.
    EXPECT_EQ(output.stdout_bytes.size(), 10'485u * 100u) << "whole lines up to the limit";
    // The two pipes are read side by side: on a busy machine the error line can come in before
    // the output reaches the limit, and then it is kept.
    EXPECT_TRUE(output.stderr_bytes.empty() || output.stderr_bytes == "done\n") << output.stderr_bytes;
    std::uint64_t traced = 0;
    std::vector<std::uint64_t> left_out;
    bool answer_kept = false;
    for (const AgentEvent& event : list) {
        // One byte is added for the line end, which the event's text does not have. Raw lines of
        // both streams are counted, so "done" adds 5 bytes if it was kept.
        if (const auto* raw = std::get_if<events::RawLine>(&event.payload)) traced += raw->line.size() + 1;
        if (const auto* marker = std::get_if<events::OutputLeftOut>(&event.payload)) left_out.push_back(marker->bytes);
        // Each message overwrites the flag, so it tells about the last one.
        if (const auto* message = std::get_if<events::StreamMessage>(&event.payload)) answer_kept = message->text == "end";
    }
    // The sum below reads the first marker, so the test must stop here when there is none.
    ASSERT_EQ(left_out.size(), 1u);
    EXPECT_TRUE(answer_kept) << "a message past the limit still reaches the checks";
    // The fillers take 3000000 bytes, "done" with its line end 5, and the answer 37 plus 1, in all
    // 3000043. If the raw lines hold 1048500 and "done" came too late, the marker must say
    // 1951505. The answer is added on its own because it became a message, not a raw line.
    const std::uint64_t printed = 30'000u * 100u + 5u + answer.size() + 1u;
    EXPECT_EQ(traced + left_out[0] + answer.size() + 1u, printed) << "the marker counts every byte the events lack";
    ASSERT_TRUE(std::holds_alternative<events::Result>(list.back().payload));
    EXPECT_EQ(std::get<events::Result>(list.back().payload).text, "end") << "the last answer comes past the limit";
    const std::string warning = "agent output passed its limit of 1048576 bytes;";
    ASSERT_NE(log.find(warning), std::string::npos) << log;
    // The first and the last place of the text are the same just when it occurs once.
    EXPECT_EQ(log.find(warning), log.rfind(warning)) << "one warning";
}

}  // namespace
}  // namespace plumewise::agents::sdk::runner
