/*
 * Drives run_agent_program with a launcher that plays back scripted output lines, so the resulting
 * events can be compared exactly. The run parses the lines for the given agent kind, numbers the
 * events in one sequence and appends them to the caller's list, while the returned output gathers
 * raw bytes, usage, quota and exit code. When an answer text was seen, a Result event closes the
 * list. Past the output limit an OutputLeftOut marker stands for what was dropped, and a run that
 * fails throws a RunnerError instead of returning.
 */
#include "plumewise/agents/sdk/runner/agent_program_run.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "plumewise/agents/sdk/runner/runner_error.hpp"
#include "scripted_launcher.hpp"

namespace plumewise::agents::sdk::runner {
namespace {

using kinds::AgentKind;
using events::AgentEvent;
using events::OutputStream;
using std::chrono::milliseconds;

OutputLine out(std::string bytes) { return {OutputStream::Stdout, std::move(bytes), {}}; }
OutputLine err(std::string bytes) { return {OutputStream::Stderr, std::move(bytes), {}}; }
// A reader failure travels as an OutputLine of its own stream, with no bytes and the error in the
// third field.
OutputLine read_failure(OutputStream stream) { return {stream, "", std::make_error_code(std::errc::io_error)}; }

AgentEvent event(events::AgentEventPayload payload, std::uint64_t seq, OutputStream stream = OutputStream::Stdout,
                 std::string key = "codex") {
    return {std::move(key), std::move(payload), seq, stream};
}

const std::string kCommand =
    R"({"type":"item.completed","item":{"id":"c1","type":"command_execution","command":"ls","aggregated_output":"a","exit_code":0}})";
const std::string kTurn = R"({"type":"turn.completed","usage":{"input_tokens":10,"output_tokens":1}})";
const std::string kAnswer = R"({"type":"item.completed","item":{"type":"agent_message","text":"done"}})";
const std::string kBlank = R"({"type":"item.completed","item":{"type":"agent_message","text":"  "}})";
const std::string kQuota = "Rate limit reached for tokens per min";

TEST(AgentProgramRun, EveryLineBecomesNumberedEventsInTheirOrder) {
    // The second line ends in CR LF and the last has no line end at all. Line ends are gone from
    // the events but stay in stdout_bytes.
    ScriptedLauncher launcher({.lines = {out(kCommand + "\n"), out(kTurn + "\r\n"), err(kQuota + "\n"), out(kAnswer + "\n"),
                                         out(kBlank)},
                               .exit = {.code = 3}});
    std::vector<AgentEvent> list;
    AgentRunOutput output = run_agent_program(AgentKind::Codex, "p", {.raw_line_events = true}, list, launcher);

    const events::QuotaExceededInfo quota{"codex", events::QuotaCategory::Tokens, kQuota};
    const events::StreamMessage done{"done", events::StreamPhase::Final, events::StreamRole::Assistant,
                                     events::StreamKind::Message, events::AgentSource::Codex, 8, std::nullopt};
    // One input line can take several numbers: with raw_line_events on, the command's line takes 0
    // for its raw text, 1 for the tool call and 2 for its result. Usage and quota events also
    // carry the number of the line they came from, so event 5 points back to 3 and event 7 to 6.
    // The blank message leaves only its raw line and does not replace 'done' as the text of the
    // Result.
    const std::vector<AgentEvent> expected = {
        event(events::RawTransportLine{kCommand, OutputStream::Stdout, 0}, 0),
        event(events::ToolUse{"c1", "shell", nlohmann::json{{"command", "ls"}}}, 1),
        event(events::ToolResult{.call_id = "c1", .output = nlohmann::json("a")}, 2),
        event(events::RawTransportLine{kTurn, OutputStream::Stdout, 3}, 3),
        event(events::Terminal{.reason = "turn.completed"}, 4),
        event(events::TokenUsageLine{{.input_tokens = 10, .output_tokens = 1}, events::AgentSource::Codex, 3}, 5),
        event(events::RawLine{kQuota}, 6, OutputStream::Stderr),
        event(events::QuotaExceeded{quota, 6}, 7, OutputStream::Stderr),
        event(events::RawTransportLine{kAnswer, OutputStream::Stdout, 8}, 8),
        event(done, 9),
        event(events::RawTransportLine{kBlank, OutputStream::Stdout, 10}, 10),
        event(events::Result{.text = "done"}, 11),
    };
    EXPECT_EQ(list, expected);
    EXPECT_EQ(output.exit_code, 3) << "a failing exit code does not fail the run";
    EXPECT_EQ(output.usage, (events::TokenUsage{.input_tokens = 10, .output_tokens = 1}));
    EXPECT_EQ(output.quota, quota);
    EXPECT_EQ(output.stdout_bytes, kCommand + "\n" + kTurn + "\r\n" + kAnswer + "\n" + kBlank);
    EXPECT_EQ(output.stderr_bytes, kQuota + "\n");
    EXPECT_FALSE(output.settled);
}

// Thousands of events: the list grows several times while the run appends to what it held.
TEST(AgentProgramRun, ManyEventsFollowThoseTheListHeldInTheirOrder) {
    std::string block;
    // The held event has number 7, yet the run starts its own numbers at 0: what the list already
    // holds neither shifts the count nor is changed.
    std::vector<AgentEvent> expected = {event(events::RawLine{"held"}, 7)};
    for (std::uint64_t i = 0; i < 5000; ++i) {
        const std::string line = "line " + std::to_string(i);
        block += line + "\n";
        expected.push_back(event(events::RawLine{line}, i));
    }
    // All 5000 lines arrive as one message, which the run has to split at the line feeds.
    ScriptedLauncher launcher({.lines = {out(block)}});
    std::vector<AgentEvent> list = {expected.front()};
    AgentRunOutput output = run_agent_program(AgentKind::Codex, "p", {}, list, launcher);
    EXPECT_EQ(list, expected);
    EXPECT_EQ(output.stdout_bytes, block);
}

TEST(AgentProgramRun, PastTheOutputLimitLinesStillGiveTheVerdictButAreKeptNowhere) {
    // A limit of 100 output bytes: the text line fits, the command's line passes it and is longer
    // than the second bound (25 bytes), and from there on nothing is traced, nor kept of the output.
    OutputLine cut = out("abc");
    // cut counts bytes of this line that are missing from it: 3 are present, 5 more were dropped,
    // and both go into the left-out total.
    cut.cut = 5;
    const std::string long_line(500, 'x');
    ScriptedLauncher launcher({.lines = {out("first\n"), out(kCommand + "\n"), out(kTurn + "\n"), out(kAnswer + "\n"),
                                         out(long_line + "\n"), cut}});
    std::vector<AgentEvent> list;
    AgentRunOutput output = run_agent_program(AgentKind::Codex, "p", {}, list, launcher, {.output_limit = 100});

    // The 4 are the line feeds of the four complete lines, 3 is 'abc' and 5 its cut bytes: 124 +
    // 71 + 71 + 500 + 4 + 3 + 5 = 778. The last two lines arrive after the answer and still count,
    // so the marker's total is final only once the output has ended.
    const std::uint64_t left_out = kCommand.size() + kTurn.size() + kAnswer.size() + long_line.size() + 4 + 3 + 5;
    // The tool events are lost, and the marker's flag is true. The Terminal event, the usage and
    // the answer in the Result still come from lines whose bytes are not kept.
    const std::vector<AgentEvent> expected = {
        event(events::RawLine{"first"}, 0),
        event(events::OutputLeftOut{left_out, true}, 1),
        event(events::Terminal{.reason = "turn.completed"}, 2),
        event(events::Result{.text = "done"}, 3),
    };
    EXPECT_EQ(list, expected);
    EXPECT_EQ(output.stdout_bytes, "first\n");
    EXPECT_EQ(output.usage, (events::TokenUsage{.input_tokens = 10, .output_tokens = 1}));
}

TEST(AgentProgramRun, PastTheOutputLimitTheEventsChecksReadGoOnUpToAQuarterOfItMore) {
    // A limit of 600 output bytes: the first line fills it; the command's line fits the second
    // bound of 150 bytes more, the answer's line no longer does.
    const std::string first = "first" + std::string(594, 'x');
    // The first line is 5 + 594 + 1 = 600 bytes. The command's line takes 124 + 1 of the extra
    // 150, which leaves 25, too few for the 72 of the answer's line.
    ScriptedLauncher launcher({.lines = {out(first + "\n"), out(kCommand + "\n"), out(kTurn + "\n"), out(kAnswer + "\n")}});
    std::vector<AgentEvent> list;
    run_agent_program(AgentKind::Codex, "p", {}, list, launcher, {.output_limit = 600});

    // The command's line is not in stdout_bytes' limit but its events are kept, so only the turn
    // and answer lines count as left out: 71 + 71 + 2 line feeds = 144.
    const std::uint64_t left_out = kTurn.size() + kAnswer.size() + 2;
    const std::vector<AgentEvent> expected = {
        event(events::RawLine{first}, 0),
        event(events::ToolUse{"c1", "shell", nlohmann::json{{"command", "ls"}}}, 1),
        event(events::ToolResult{.call_id = "c1", .output = nlohmann::json("a")}, 2),
        event(events::OutputLeftOut{left_out, true}, 3),
        event(events::Terminal{.reason = "turn.completed"}, 4),
        event(events::Result{.text = "done"}, 5),
    };
    EXPECT_EQ(list, expected);
}

TEST(AgentProgramRun, PastTheOutputLimitARunWhoseChecksLostNothingStillEndsWithItsTerminalEvent) {
    // The result line fits the second bound: its message is kept, its Terminal event after the
    // marker, which counts no bytes.
    const std::string first(999, 'x');
    // The filler and its line feed reach the limit of 1000, and the 71 bytes of this line with its
    // line feed fit into the further 250.
    const std::string result = R"({"type":"result","subtype":"success","is_error":false,"result":"done"})";
    ScriptedLauncher launcher({.lines = {out(first + "\n"), out(result + "\n")}});
    std::vector<AgentEvent> list;
    run_agent_program(AgentKind::Claude, "p", {}, list, launcher, {.output_limit = 1000});
    std::vector<std::size_t> kinds;
    // The variant index tells the type of a payload and ignores its fields, so only the order of
    // types is compared.
    for (const AgentEvent& event : list) kinds.push_back(event.payload.index());
    const std::vector<std::size_t> expected = {
        events::AgentEventPayload(events::RawLine{}).index(), events::AgentEventPayload(events::StreamMessage{}).index(),
        events::AgentEventPayload(events::OutputLeftOut{}).index(), events::AgentEventPayload(events::Terminal{}).index(),
        events::AgentEventPayload(events::Result{}).index()};
    EXPECT_EQ(kinds, expected);
    // A wrong length has to stop the test here, since list[2] could otherwise read past the end.
    ASSERT_EQ(list.size(), expected.size());
    EXPECT_EQ(std::get<events::OutputLeftOut>(list[2].payload), (events::OutputLeftOut{0, false}));
}

// Whole messages take the path that moves their bytes into the record; lines of a longer message,
// and lines that look like JSON, are copied; each one is text only when it is valid UTF-8.
TEST(AgentProgramRun, EachLineIsTextOnlyWhenItIsValidUtf8) {
    // 0xE2 opens a three-byte UTF-8 character, so the cut right after it leaves an incomplete one
    // and the line is kept as bytes. The 3 missing bytes show up in the marker.
    OutputLine cut = out("a\xE2");
    cut.cut = 3;
    // The third message holds two lines and each is judged alone: 'ok' stays text while its
    // neighbour with 0xFF becomes bytes. A line that opens like JSON but does not parse is
    // ordinary text.
    ScriptedLauncher launcher({.lines = {out("plain\n"), out("x\xFFy\n"), out("ok\nz\xFF\n"), out("[\"\xFF\"]\n"),
                                         out("[not json\n"), cut}});
    std::vector<AgentEvent> list;
    run_agent_program(AgentKind::Codex, "p", {}, list, launcher);
    const std::vector<AgentEvent> expected = {
        event(events::RawLine{"plain"}, 0),
        event(events::RawBytes{{'x', 0xFF, 'y'}}, 1),
        event(events::RawLine{"ok"}, 2),
        event(events::RawBytes{{'z', 0xFF}}, 3),
        event(events::RawBytes{{'[', '"', 0xFF, '"', ']'}}, 4),
        event(events::RawLine{"[not json"}, 5),
        event(events::RawBytes{{'a', 0xE2}}, 6),
        event(events::OutputLeftOut{3, false}, 7),
    };
    EXPECT_EQ(list, expected);
}

TEST(AgentProgramRun, ClaudesTextOnStandardOutputIsNotTestedForQuota) {
    const std::string line = R"(API Error: 429 {"type":"error","error":{"type":"rate_limit_error","message":"Daily limit"}})";
    // The same line goes to both streams, so the stream makes the difference: standard output
    // gives a plain line, standard error a plain line and a quota event. The quota's text is taken
    // from the message inside the JSON part.
    ScriptedLauncher launcher({.lines = {out(line + "\n"), err(line + "\n")}});
    std::vector<AgentEvent> list;
    AgentRunOutput output = run_agent_program(AgentKind::Claude, "p", {}, list, launcher);
    const events::QuotaExceededInfo daily{"claude", events::QuotaCategory::Daily, "Daily limit"};
    const std::vector<AgentEvent> expected = {
        event(events::RawLine{line}, 0, OutputStream::Stdout, "claude"),
        event(events::RawLine{line}, 1, OutputStream::Stderr, "claude"),
        event(events::QuotaExceeded{daily, 1}, 2, OutputStream::Stderr, "claude"),
    };
    EXPECT_EQ(list, expected);
    EXPECT_EQ(output.quota, daily);
}

// One scripted run and the error it must end in. Without a timeout the run gets no time limit, and
// an empty text leaves the message unchecked.
struct FailureCase {
    const char* what;
    AgentScript script;
    std::optional<milliseconds> timeout;
    RunnerError::Kind kind;
    std::string text;
};

TEST(AgentProgramRun, TheEndOfRunRulesPickOneFailure) {
    const std::error_code broken = std::make_error_code(std::errc::io_error);
    const std::string io = broken.message();
    // Several failures in one script fix their order: a time-out goes before reader and writer
    // failures, a failed wait before a reader error, a reader error before a failed prompt write,
    // and of two reader errors the one that arrived first is reported.
    const std::vector<FailureCase> cases = {
        {"a time-out wins over a reader and a writer failure",
         {.lines = {out("partial\n"), read_failure(OutputStream::Stderr)}, .hangs_until_killed = true, .write_error = broken},
         milliseconds(200), RunnerError::Kind::TimedOut, "Agent timed out after 0.200s"},
        {"the first reader error", {.lines = {read_failure(OutputStream::Stderr), read_failure(OutputStream::Stdout)},
                                    .write_error = broken},
         std::nullopt, RunnerError::Kind::ReaderFailed, "Reader failed on Stderr stream: " + io},
        {"a failed prompt write", {.lines = {out("x\n")}, .write_error = broken}, std::nullopt,
         RunnerError::Kind::StdinWriteFailed, "Failed to write to stdin: " + io},
        {"a failed wait", {.lines = {read_failure(OutputStream::Stdout)}, .wait_fails = true}, std::nullopt,
         RunnerError::Kind::ReadOutputFailed, ""},
    };
    for (const FailureCase& c : cases) {
        ScriptedLauncher launcher(c.script);
        std::vector<AgentEvent> list;
        try {
            run_agent_program(AgentKind::Gemini, "p", {.timeout = c.timeout}, list, launcher, {.grace = milliseconds(2000)});
            // ADD_FAILURE records the miss and lets the loop go on, so the other cases still run.
            ADD_FAILURE() << c.what << ": the run succeeded";
        } catch (const RunnerError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.what;
            if (!c.text.empty()) EXPECT_EQ(std::string(error.what()), c.text) << c.what;
            if (c.kind == RunnerError::Kind::TimedOut) {
                // The throw leaves no output object to return, so the bytes read so far travel in
                // the error.
                EXPECT_EQ(error.stdout_bytes(), "partial\n") << "what was read is kept";
                EXPECT_EQ(list.size(), 1u) << "the events stay with the caller";
            }
        }
    }
}

TEST(AgentProgramRun, APiRunEndsAtItsSettleLineAndTheRunnersKillIsNoFailure) {
    const std::string delta = R"({"type":"message_update","assistantMessageEvent":{"type":"text_delta","delta":"hi"}})";
    // The scripted agent hangs until it is killed, so the run has to end it after the settle line.
    // The line 'after' is queued behind that one to show where reading stops.
    ScriptedLauncher launcher({.lines = {out(delta + "\n"), out(R"({"type":"agent_settled"})" "\n"), out("after\n")},
                               .hangs_until_killed = true});
    std::vector<AgentEvent> list;
    AgentRunOutput output = run_agent_program(AgentKind::Pi, "p", {}, list, launcher, {.grace = milliseconds(50)});
    EXPECT_TRUE(output.settled);
    EXPECT_EQ(output.exit_code, 0) << "Pi did not end by itself; the runner's kill ended it";
    EXPECT_EQ(launcher.agent->kills, 1);
    EXPECT_TRUE(launcher.agent->released());
    EXPECT_EQ(output.stdout_bytes.find("after"), std::string::npos) << "nothing is read after the settle line";
    ASSERT_EQ(list.size(), 2u) << "the text, then the Result";
    EXPECT_EQ(std::get<events::Result>(list.back().payload).text, "hi");
}

}  // namespace
}  // namespace plumewise::agents::sdk::runner
