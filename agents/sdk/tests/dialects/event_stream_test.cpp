/*
 * Fixes how one JSON output line of an agent becomes a list of common events: stream text, tool
 * uses, tool results and the end of a turn. The tables pair a line with the exact events it must
 * give, in order, and one test runs them all. Separate tests cover the log record left by a
 * dropped blank text, and the line that means settled for Pi but not for Codex. The decoder gets
 * the sequence number from its caller and puts it into stream messages and into ids it makes up.
 */
#include "plumewise/agents/sdk/dialects/event_stream.hpp"

#include <gtest/gtest.h>

#include "plumewise/core/logging/logging.hpp"
#include "plumewise/testing/fresh_process.hpp"
#include "plumewise/testing/scoped_env.hpp"

namespace plumewise::agents::sdk::dialects {
namespace {

using events::AgentSource;
using events::StreamKind;
using events::StreamMessage;
using events::StreamPhase;
using events::StreamRole;
using events::Terminal;
using events::TerminalOutcome;
using events::ToolResult;
using events::ToolUse;
using nlohmann::json;
using kinds::AgentKind;

// The number also shows in made-up call ids, so the codex-item-7 texts in the tables have to
// change along with it.
constexpr std::uint64_t kSeq = 7;

// The defaults describe plain assistant text without a turn id, so a case spells out just what
// differs. The sequence number is fixed, because the decoder must copy the one it is given.
StreamMessage sm(AgentSource source, std::string text, StreamPhase phase, StreamRole role = StreamRole::Assistant,
                 StreamKind kind = StreamKind::Message, std::optional<std::string> turn = std::nullopt) {
    return {std::move(text), phase, role, kind, source, kSeq, std::move(turn)};
}

// The expected list is complete and ordered: an empty one says that the line must give no event,
// not that the result does not matter.
struct DecodeCase {
    const char* what;
    AgentKind kind;
    std::string line;
    std::vector<DecodedEvent> expected;
};

// Has the members that the typed message parser requires, so the decoder can work from a
// ResultMessage.
const std::string kTypedResult =
    R"({"type":"result","subtype":"success","duration_ms":5,"duration_api_ms":4,"is_error":false,"num_turns":1,)"
    R"("session_id":"s1","result":"done","total_cost_usd":0.5})";
// Lacks the durations and the number of turns, so the typed parser refuses it and the decoder has
// to read the JSON itself. The two routes differ in order: the typed one gives the text before the
// end of the turn, this one the end before the text.
const std::string kUntypedResult = R"({"type":"result","subtype":"success","is_error":false,"result":"done","session_id":"s1"})";

// A finished command gives a use and a result joined by the same call id. Exit code 0 is a success
// and 2 an error, and without an exit code the status "canceled" makes it an error as well. Output
// of white space alone gives no result, only the use. A missing or blank id is replaced by one
// built from the sequence number, here codex-item-7.
std::vector<DecodeCase> codex_cases() {
    const auto codex = [](std::string text, StreamPhase phase, StreamRole role = StreamRole::Assistant,
                          StreamKind kind = StreamKind::Message) { return sm(AgentSource::Codex, text, phase, role, kind); };
    // The JSON library turns a list of pairs that start with a string into an object, so this is
    // {"command":"ls"} and not an array.
    const json ls = {{"command", "ls"}};
    // A failed turn reports its message twice, as a status text and inside the Terminal; an error
    // without a message gives the Terminal alone. In the old line forms, text on stderr marks an
    // error and a missing stdout is filled in as empty. An old output line takes its call_id "k",
    // but an old action with the number 3 as id gets the fixed codex-legacy-shell, although it has
    // a call_id too.
    return {
        {"command with output", AgentKind::Codex,
         R"({"type":"item.completed","item":{"id":"c1","type":"command_execution","command":"ls","aggregated_output":"a\n","exit_code":0}})",
         {ToolUse{"c1", "shell", ls}, ToolResult{.call_id = "c1", .output = json("a\n")}}},
        {"exit code 2 is an error", AgentKind::Codex,
         R"({"type":"item.completed","item":{"id":"c1","type":"command_execution","command":"ls","aggregated_output":"a","exit_code":2}})",
         {ToolUse{"c1", "shell", ls}, ToolResult{.call_id = "c1", .output = json("a"), .is_error = true}}},
        {"canceled without exit code, no id", AgentKind::Codex,
         R"({"type":"item.completed","item":{"type":"command_execution","command":"ls","aggregated_output":"a","status":"canceled"}})",
         {ToolUse{"codex-item-7", "shell", ls}, ToolResult{.call_id = "codex-item-7", .output = json("a"), .is_error = true}}},
        {"blank output gives the use alone", AgentKind::Codex,
         R"({"type":"item.completed","item":{"id":"c1","type":"command_execution","command":"ls","aggregated_output":" \n"}})",
         {ToolUse{"c1", "shell", ls}}},
        {"file change", AgentKind::Codex,
         R"({"type":"item.completed","item":{"id":" ","type":"file_change","changes":[1]}})",
         {ToolUse{"codex-item-7", "file_change", json{{"changes", {1}}}}}},
        {"agent message", AgentKind::Codex, R"({"type":"item.completed","item":{"type":"agent_message","text":"done"}})",
         {codex("done", StreamPhase::Final)}},
        {"reasoning summary", AgentKind::Codex, R"({"type":"item.completed","item":{"type":"reasoning","summary":"hm"}})",
         {codex("hm", StreamPhase::Final, StreamRole::Assistant, StreamKind::Reasoning)}},
        {"turn completed", AgentKind::Codex, R"({"type":"turn.completed","usage":{}})",
         {Terminal{.outcome = TerminalOutcome::Success, .reason = "turn.completed"}}},
        {"error without message", AgentKind::Codex, R"({"type":"error"})",
         {Terminal{.outcome = TerminalOutcome::Error, .reason = "error"}}},
        {"turn failed", AgentKind::Codex, R"({"type":"turn.failed","error":{"message":"boom"}})",
         {codex("boom", StreamPhase::Final, StreamRole::System, StreamKind::Status),
          Terminal{.outcome = TerminalOutcome::Error, .reason = "turn.failed", .message = "boom"}}},
        {"old output line", AgentKind::Codex, R"({"type":"output","stdout":"x","stderr":""})",
         {ToolResult{.call_id = "codex-legacy-shell", .output = json{{"stderr", ""}, {"stdout", "x"}}}}},
        {"old output with stderr", AgentKind::Codex, R"({"type":"output","stderr":"bad","call_id":"k"})",
         {ToolResult{.call_id = "k", .output = json{{"stderr", "bad"}, {"stdout", ""}}, .is_error = true}}},
        {"old action with a numeric id", AgentKind::Codex,
         R"({"type":"action","action":"shell","command":"ls","id":3,"call_id":"k"})",
         {ToolUse{"codex-legacy-shell", "shell", ls}}},
        {"system message", AgentKind::Codex, R"({"type":"message","role":"system","content":"note"})",
         {codex("note", StreamPhase::Final, StreamRole::System, StreamKind::Status)}},
        {"thread started", AgentKind::Codex, R"({"type":"thread.started","item":{"text":"x"}})", {}},
    };
}

// Blocks of an assistant message come out as deltas and the result's text as final, with the
// session id as its turn. In a user message only the tool result gives an event; the text beside
// it is left out.
std::vector<DecodeCase> claude_cases() {
    const auto claude = [](std::string text, StreamPhase phase, StreamKind kind = StreamKind::Message,
                           std::optional<std::string> turn = std::nullopt) {
        return sm(AgentSource::Claude, text, phase, StreamRole::Assistant, kind, turn);
    };
    // A refused line is not lost: the assistant message without a model still gives "hi", and only
    // its block without text is left out. is_error outweighs the subtype, so "success" with
    // is_error true ends in an error. The subtype serves as the reason when stop_reason is absent,
    // but an empty stop_reason leaves the reason at its default.
    return {
        {"assistant blocks", AgentKind::Claude,
         R"({"type":"assistant","message":{"model":"m","content":[{"type":"text","text":"hi"},)"
         R"({"type":"thinking","thinking":"hm","signature":"s"},{"type":"tool_use","id":"t1","name":"Bash","input":{"command":"ls"}}]}})",
         {claude("hi", StreamPhase::Delta), claude("hm", StreamPhase::Delta, StreamKind::Reasoning),
          ToolUse{"t1", "Bash", json{{"command", "ls"}}}}},
        {"a blank text block", AgentKind::Claude,
         R"({"type":"assistant","message":{"model":"m","content":[{"type":"text","text":"   "}]}})", {}},
        {"tool result in a user message", AgentKind::Claude,
         R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t1","content":"a.txt"},{"type":"text","text":"x"}]}})",
         {ToolResult{.call_id = "t1", .output = json("a.txt")}}},
        {"typed result: text, then end", AgentKind::Claude, kTypedResult,
         {claude("done", StreamPhase::Final, StreamKind::Message, "s1"),
          Terminal{.outcome = TerminalOutcome::Success, .reason = "success", .cost_usd = 0.5}}},
        {"refused result: end, then text", AgentKind::Claude, kUntypedResult,
         {Terminal{.outcome = TerminalOutcome::Success, .reason = "success"},
          claude("done", StreamPhase::Final, StreamKind::Message, "s1")}},
        {"typed result with an empty stop reason", AgentKind::Claude,
         R"({"type":"result","subtype":"success","duration_ms":5,"duration_api_ms":4,"is_error":true,"num_turns":1,)"
         R"("session_id":"s1","stop_reason":""})",
         {Terminal{.outcome = TerminalOutcome::Error}}},
        {"refused assistant keeps its text", AgentKind::Claude,
         R"({"type":"assistant","message":{"content":[{"type":"text","text":"hi"},{"type":"text"}]}})",
         {claude("hi", StreamPhase::Delta)}},
        {"system line", AgentKind::Claude, R"({"type":"system","subtype":"init","session_id":"s"})", {}},
    };
}

// Covers the agents with few rules of their own. For the built-in agent a result line gives
// nothing, although a line of that type gives text for Gemini and Cursor.
std::vector<DecodeCase> other_cases() {
    const auto pi = [](std::string text, StreamPhase phase, StreamRole role = StreamRole::Assistant,
                       StreamKind kind = StreamKind::Message) { return sm(AgentSource::Pi, text, phase, role, kind); };
    // Gemini parts without text are skipped. For Cursor, event outranks type and result outranks
    // text, so the line gives "r" and not "t". Pi joins the texts of a turn without a separator,
    // "a" and "b" to "ab", passing over the image. Its compaction text shows 0 for a missing
    // count, as in 12000 -> 0, and leaves the numbers out when there is no result at all. A Pi
    // tool start without arguments carries a null input.
    return {
        {"gemini candidates before the result", AgentKind::Gemini,
         R"({"type":"result","result":"all","candidates":[{"content":{"parts":[{"text":"c1"},{"x":1}]}}]})",
         {sm(AgentSource::Gemini, "c1", StreamPhase::Delta), sm(AgentSource::Gemini, "all", StreamPhase::Final)}},
        {"gemini delta message", AgentKind::Gemini,
         R"({"type":"message","role":"assistant","content":"Hel","delta":true,"session_id":"g1"})",
         {sm(AgentSource::Gemini, "Hel", StreamPhase::Delta, StreamRole::Assistant, StreamKind::Message, "g1")}},
        {"opencode tool output", AgentKind::OpenCode, R"({"type":"tool_use","part":{"output":"ok"}})",
         {sm(AgentSource::OpenCode, "ok", StreamPhase::Final, StreamRole::Tool, StreamKind::ToolOutput)}},
        {"cursor event name before type", AgentKind::Cursor, R"({"event":"result","type":"message","result":"r","text":"t"})",
         {sm(AgentSource::Cursor, "r", StreamPhase::Final)}},
        {"pi turn end joins texts", AgentKind::Pi,
         R"({"type":"turn_end","message":{"content":[{"type":"text","text":"a"},{"type":"image"},{"type":"text","text":"b"}],)"
         R"("stopReason":"stop","usage":{"cost":{"total":0.002}}}})",
         {pi("ab", StreamPhase::Final), Terminal{.outcome = TerminalOutcome::Success, .reason = "stop", .cost_usd = 0.002}}},
        {"pi compaction with tokens before", AgentKind::Pi, R"({"type":"compaction_end","result":{"tokensBefore":12000}})",
         {pi("context compacted (12000 -> 0)", StreamPhase::Final, StreamRole::System, StreamKind::Status)}},
        {"pi compaction without result", AgentKind::Pi, R"({"type":"compaction_end"})",
         {pi("context compacted", StreamPhase::Final, StreamRole::System, StreamKind::Status)}},
        {"pi extension error", AgentKind::Pi, R"({"type":"extension_error"})",
         {pi("pi extension_error", StreamPhase::Final, StreamRole::System, StreamKind::Status)}},
        {"pi tool start", AgentKind::Pi, R"({"type":"tool_execution_start","toolCallId":"p1","toolName":"read"})",
         {ToolUse{"p1", "read", json(nullptr)}}},
        {"pi text delta", AgentKind::Pi, R"({"type":"message_update","assistantMessageEvent":{"type":"text_delta","delta":"a"}})",
         {pi("a", StreamPhase::Delta)}},
        {"pi settle line", AgentKind::Pi, R"({"type":"agent_settled"})", {}},
        {"the built-in agent", AgentKind::Tarnex, R"({"type":"result","result":"x"})", {}},
    };
}

TEST(EventStream, EachDialectDecodesItsLines) {
    // The temporary list that holds the three tables lives until the loop ends, so the references
    // into it stay valid.
    for (const auto& cases : {codex_cases(), claude_cases(), other_cases()}) {
        // The check does not stop the test, so one broken rule does not hide the rows after it.
        for (const DecodeCase& c : cases)
            EXPECT_EQ(parse_event_stream_line(c.kind, json::parse(c.line), kSeq), c.expected) << c.what;
    }
}

TEST(EventStream, ABlankTextIsDroppedWithADebugRecord) {
    if (plumewise::testing::ran_in_fresh_process()) return;  // the log is set up once per process
    // The filter has to be in place before the log is set up, and it must let debug records
    // through, or there would be nothing to capture.
    testing::ScopedEnv filter(std::string(core::logging::kLogFilterEnvVar), "plumewise_agents=debug");
    // Colour codes inside the record would break the search for its plain text below.
    testing::ScopedEnv no_colour("NO_COLOR", "1");
    core::logging::init_logging(false);
    ::testing::internal::CaptureStderr();
    // The same line as the blank text case among the Claude cases; there the empty result is
    // checked, here also the trace it leaves.
    const auto decoded = parse_event_stream_line(
        AgentKind::Claude, json::parse(R"({"type":"assistant","message":{"model":"m","content":[{"type":"text","text":"   "}]}})"),
        kSeq);
    const std::string log = ::testing::internal::GetCapturedStderr();
    core::logging::init_logging(false);
    EXPECT_TRUE(decoded.empty());
    const std::string record = "E_DECODE_EMPTY_TEXT: matched rule but text is empty";
    ASSERT_NE(log.find(record), std::string::npos) << log;
    // The first and the last match are at the same place, so the record was written exactly once.
    EXPECT_EQ(log.find(record), log.rfind(record));
}

// The decoder gives no events for Pi's agent_settled line, so callers need this separate question
// to notice it. The agent kind counts as well as the type: the same line means nothing for Codex,
// and Pi's own turn_end ends a turn without settling.
TEST(EventStream, OnlyPiSettles) {
    const json settled = json::parse(R"({"type":"agent_settled"})");
    EXPECT_TRUE(is_agent_settled(AgentKind::Pi, settled));
    EXPECT_FALSE(is_agent_settled(AgentKind::Codex, settled));
    EXPECT_FALSE(is_agent_settled(AgentKind::Pi, json::parse(R"({"type":"turn_end"})")));
}

}  // namespace
}  // namespace plumewise::agents::sdk::dialects
