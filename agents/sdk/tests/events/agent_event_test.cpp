/*
 * Pins the names, tags and diagnostic text of the event payload variant, and the trimming of line
 * endings. The first test walks the variant's alternatives in order and derives each expected tag
 * from the name with snake_case; the second compares some tags with literals, so that an error in
 * that helper can't hide there. The third renders payloads through diagnostic_text and compares
 * the whole string. The last covers without_line_ending, which works on plain text and needs no
 * payload.
 */
#include "plumewise/agents/sdk/events/agent_event.hpp"

#include <cctype>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace plumewise::agents::sdk::events {
namespace {

// The rule tags follow: each capital starts a word; words are lower case, joined by "_".
std::string snake_case(std::string_view name) {
    std::string tag;
    for (char c : name) {
        // The cast to unsigned char matters: isupper and tolower have undefined behaviour for a
        // negative char other than EOF.
        if (std::isupper(static_cast<unsigned char>(c))) {
            // The empty check keeps a leading capital from putting an underscore at the front:
            // "RawLine" grows from "r" to "raw", then "raw_l" and at last "raw_line".
            if (!tag.empty()) tag += '_';
            tag += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else {
            tag += c;
        }
    }
    return tag;
}

TEST(AgentEventKinds, KindsKeepTheirOrderNamesAndSnakeCaseTags) {
    // The rows stand in the variant's own order, because the loop below compares each row number
    // with the payload's index. A new alternative needs its row at the same position.
    const std::vector<std::pair<AgentEventPayload, std::string_view>> kinds = {
        {JsonLine{}, "JsonLine"},
        {RawLine{}, "RawLine"},
        {RawBytes{}, "RawBytes"},
        {StreamMessage{}, "StreamMessage"},
        {ToolUse{}, "ToolUse"},
        {ToolResult{}, "ToolResult"},
        {TokenUsageLine{}, "TokenUsageLine"},
        {QuotaExceeded{}, "QuotaExceeded"},
        {RawTransportLine{}, "RawTransportLine"},
        {TarnexTextDelta{}, "TarnexTextDelta"},
        {TarnexTextFinal{}, "TarnexTextFinal"},
        {TarnexToolUse{}, "TarnexToolUse"},
        {TarnexToolResult{}, "TarnexToolResult"},
        {TarnexSubagentSpawn{}, "TarnexSubagentSpawn"},
        {TarnexSubagentResult{}, "TarnexSubagentResult"},
        {TarnexContextCompressed{}, "TarnexContextCompressed"},
        {TarnexStepFinish{}, "TarnexStepFinish"},
        {Result{}, "Result"},
        {SessionStarted{}, "SessionStarted"},
        {Terminal{}, "Terminal"},
        {HarnessSnapshot{}, "HarnessSnapshot"},
        {Hook{}, "Hook"},
        {OutputLeftOut{}, "OutputLeftOut"},
    };
    // Catches an alternative that was added to the variant without a row here, before the loop
    // compares positions.
    ASSERT_EQ(kinds.size(), std::variant_size_v<AgentEventPayload>);
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        const auto& [payload, name] = kinds[i];
        EXPECT_EQ(payload.index(), i) << name;
        EXPECT_EQ(payload_kind_name(payload), name);
        // The expected tag is computed from the name, so name and tag can't drift apart unnoticed.
        EXPECT_EQ(payload_tag(payload), snake_case(name));
        // Only the start is checked, since the rest of the text depends on the fields; the exact
        // forms are tested further down.
        EXPECT_TRUE(diagnostic_text(payload).starts_with(name)) << diagnostic_text(payload);
    }
}

TEST(AgentEventKinds, TheTagsOfUnknownTraceRecordsAreExact) {
    const std::vector<std::pair<AgentEventPayload, std::string_view>> cases = {
        {QuotaExceeded{}, "quota_exceeded"},
        {RawTransportLine{}, "raw_transport_line"},
        {TarnexSubagentSpawn{}, "tarnex_subagent_spawn"},
        {TarnexSubagentResult{}, "tarnex_subagent_result"},
        {TarnexStepFinish{}, "tarnex_step_finish"},
        {Result{}, "result"},
        {SessionStarted{}, "session_started"},
        {OutputLeftOut{}, "output_left_out"},
    };
    for (const auto& [payload, tag] : cases) EXPECT_EQ(payload_tag(payload), tag);
}

// The expected text is compared whole, so the order of fields, the spacing and the quotes all
// count.
struct DiagnosticCase {
    const char* what;
    AgentEventPayload payload;
    std::string expected;
};

TEST(AgentEventDiagnosticText, RendersFieldsInOrderWithQuotedTextsAndDisplayNames) {
    // Optional fields print as None or Some(...), plain ones bare. JSON objects come out with
    // sorted keys, so {"b":1,"a":true} is expected as {"a":true,"b":1}. Raw bytes print as decimal
    // numbers, 0xff as 255. Inside JSON text the byte 0xff is not valid UTF-8 and is replaced by
    // U+FFFD, whose bytes are EF BF BD.
    const std::vector<DiagnosticCase> cases = {
        {"named fields", TarnexStepFinish{.iteration = 2, .finish_reason = "stop"},
         R"(TarnexStepFinish { iteration: 2, finish_reason: "stop" })"},
        {"one unnamed value, escaped", RawLine{"a\"b"}, R"(RawLine("a\"b"))"},
        {"control characters escaped", RawLine{"x\ty\\z\n"}, R"(RawLine("x\ty\\z\n"))"},
        {"absent and present options", Result{.text = "done", .session_id = "s"},
         R"(Result { text: "done", structured: None, session_id: Some("s") })"},
        {"a present JSON option", Result{.text = "", .structured = nlohmann::json{{"b", 1}, {"a", true}}},
         R"(Result { text: "", structured: Some({"a":true,"b":1}), session_id: None })"},
        {"nested record with a display name",
         QuotaExceeded{.info = {.agent_key = "tarnex", .category = QuotaCategory::Tokens, .raw_message = "limit"},
                       .raw_agent_line_seq = 4},
         R"(QuotaExceeded { info: QuotaExceededInfo { agent_key: "tarnex", category: Tokens, raw_message: "limit" }, raw_agent_line_seq: 4 })"},
        {"usage counts", TokenUsageLine{.usage = {.input_tokens = 10, .output_tokens = 5, .total_tokens = 15},
                                        .source = AgentSource::OpenCode},
         "TokenUsageLine { usage: TokenUsage { input_tokens: 10, output_tokens: 5, total_tokens: Some(15), "
         "cache_read_tokens: None, cache_creation_tokens: None, reasoning_tokens: None }, source: OpenCode, "
         "raw_agent_line_seq: 0 }"},
        {"the stream message record inside its kind",
         StreamMessage{.text = "hi", .phase = StreamPhase::Final, .role = StreamRole::Tool,
                       .kind = StreamKind::ToolOutput, .source = AgentSource::Claude, .raw_line_seq = 7,
                       .turn_id = "t1"},
         R"(StreamMessage(StreamMessage { text: "hi", phase: Final, role: Tool, kind: ToolOutput, source: Claude, raw_line_seq: 7, turn_id: Some("t1") }))"},
        {"lists of texts and records",
         HarnessSnapshot{.backend = "tarnex",
                         .model = "m",
                         .tools = {{.name = "read", .input_schema = nlohmann::json::object()}},
                         .skills = {"a", "b"}},
         R"(HarnessSnapshot { backend: "tarnex", model: Some("m"), system_prompt: None, tools: [ToolDefinitionSnapshot { name: "read", description: None, input_schema: {} }], skills: ["a", "b"], hooks: [] })"},
        {"bytes as a list", RawBytes{{0x00, 0xff}}, "RawBytes([0, 255])"},
        {"booleans and optional counts",
         ToolResult{.call_id = "c", .output = nlohmann::json::array({1}), .is_error = true, .duration_ms = 12},
         R"(ToolResult { call_id: "c", output: [1], is_error: true, duration_ms: Some(12), started_at_ms: None })"},
        {"a whole cost still reads as a float", Terminal{.outcome = TerminalOutcome::Error, .cost_usd = 1.0},
         "Terminal { outcome: Error, reason: None, message: None, cost_usd: Some(1.0) }"},
        {"a fractional cost", Terminal{.cost_usd = 0.25}, "Terminal { outcome: Success, reason: None, message: None, cost_usd: Some(0.25) }"},
        {"hook enumerations", Hook{.phase = HookPhase::BeforeModel, .hook_name = "h", .action = HookAction::Modified,
                                   .payload = nlohmann::json{{"z", 1}, {"a", 2}}},
         R"(Hook { phase: BeforeModel, hook_name: "h", action: Modified, payload: {"a":2,"z":1} })"},
        {"invalid UTF-8 inside JSON never fails", JsonLine{nlohmann::json("\xff")}, "JsonLine(\"\xEF\xBF\xBD\")"},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch.
    for (const DiagnosticCase& c : cases) EXPECT_EQ(diagnostic_text(c.payload), c.expected) << c.what;
}

TEST(AgentEventLines, LinesLoseOnlyTheirFinalLineEnding) {
    // At most one ending goes, either \n or \r\n. From "a\r\r\n" the last two characters are cut
    // and "a\r" stays; "a\n\n" keeps its first line feed.
    const std::vector<std::pair<std::string_view, std::string_view>> cases = {
        {"a\r\n", "a"}, {"a\n", "a"}, {"a", "a"}, {"", ""},
        {"a\r", "a\r"},  // a lone carriage return is not a line ending
        {"a\n\n", "a\n"}, {"a\r\r\n", "a\r"}, {"\r\n", ""},
    };
    for (const auto& [line, held] : cases) EXPECT_EQ(without_line_ending(line), held) << line;
}

}  // namespace
}  // namespace plumewise::agents::sdk::events
