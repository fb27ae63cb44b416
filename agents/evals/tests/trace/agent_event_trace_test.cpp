/*
 * Checks the conversion of run events into trace records. A fixed list with one event of each kind
 * is converted and compared as text with a golden file, which pins the record and seq of each kind
 * at once. Two narrower tests then look at what the golden file shows less plainly: which stream
 * message fields are dropped, and how raw bytes are padded.
 */
#include "plumewise/agents/evals/trace/agent_event_trace.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "plumewise/agents/evals/trace/trace_codec.hpp"
#include "plumewise/testing/golden.hpp"

namespace plumewise::agents::evals::trace {
namespace {

namespace ev = sdk::events;
using Json = nlohmann::json;

// One run event of each of the 22 kinds, in the order of the kinds, numbered as a run numbers
// them (the session start and the first numbered event share 0).
std::vector<ev::AgentEvent> every_kind() {
    // The order matters: the position gives the seq below, and the golden file lists the records
    // in this order. Some values are edge cases, such as a tool output that is a string of JSON
    // text, absent optionals and a tool without description or schema.
    const std::vector<ev::AgentEventPayload> payloads = {
        ev::JsonLine{Json::parse(R"({"type":"x","b":1,"a":[true,null]})")},
        ev::RawLine{"plain / é"},
        ev::RawBytes{{0x00, 0xFF}},
        ev::StreamMessage{.text = "hi", .phase = ev::StreamPhase::Final, .role = ev::StreamRole::User,
                          .kind = ev::StreamKind::Reasoning, .source = ev::AgentSource::Claude, .raw_line_seq = 4,
                          .turn_id = "t1"},
        ev::ToolUse{"c1", "Bash", Json{{"command", "ls"}}},
        ev::ToolResult{"c1", Json{{"stdout", "a"}}, false, 12, 1700000000000},
        ev::TokenUsageLine{{.input_tokens = 10, .output_tokens = 2}, ev::AgentSource::Codex, 3},
        ev::QuotaExceeded{{"claude", ev::QuotaCategory::Daily, "limit reached"}, 5},
        ev::RawTransportLine{"raw", ev::OutputStream::Stderr, 8},
        ev::TarnexTextDelta{"par", "t2"},
        ev::TarnexTextFinal{"partial", std::nullopt},
        ev::TarnexToolUse{"read_file", Json{{"path", "a.txt"}}, "c2"},
        ev::TarnexToolResult{"c2", R"({"looks":"like json"})", true, std::nullopt, std::nullopt},
        ev::TarnexSubagentSpawn{"s1", "/tmp/w"},
        ev::TarnexSubagentResult{"s1", "done", {"a.txt"}, "k", "f"},
        ev::TarnexContextCompressed{900, 300, 3},
        ev::TarnexStepFinish{2, "stop"},
        ev::Result{"answer", std::nullopt, "sess"},
        ev::SessionStarted{"sess"},
        ev::Terminal{ev::TerminalOutcome::Error, "timeout", std::nullopt, 0.25},
        ev::HarnessSnapshot{"tarnex", "m", "sys", {{"read_file", "reads", Json{{"type", "object"}}}, {"x", {}, {}}},
                            {"skill-a"}, {"hook-a"}},
        ev::Hook{ev::HookPhase::BeforeTool, "guard", ev::HookAction::Blocked, Json{{"why", "no"}}},
    };
    std::vector<ev::AgentEvent> events;
    for (std::size_t i = 0; i < payloads.size(); ++i) {
        // Positions 0, 1, 2 and 21 get seq 0, 0, 1 and 20. The test for 0 also keeps the unsigned
        // subtraction from wrapping around.
        const std::uint64_t seq = i == 0 ? 0 : i - 1;
        events.push_back({.agent_key = "tarnex", .payload = payloads[i], .seq = seq});
    }
    return events;
}

TEST(AgentEventTrace, EveryRunEventBecomesItsRecordWithItsSeq) {
    const std::vector<TraceEvent> trace = convert_agent_events(every_kind());
    // Stops the test here when an event is lost or split, before the longer text comparison.
    ASSERT_EQ(trace.size(), 22u);
    // trace_text puts no line end after the last record, so one is added to match the golden file.
    testing::expect_golden(trace_text(trace) + "\n", "trace_of_every_run_event.jsonl");
    EXPECT_TRUE(convert_agent_events({}).empty());
}

TEST(AgentEventTrace, StreamMessagesLoseTheirSourceAndTurn) {
    // The two messages differ in source, turn and raw line number only; their records can be equal
    // only if the conversion drops all three.
    ev::StreamMessage first{.text = "t", .source = ev::AgentSource::Gemini, .turn_id = "a"};
    ev::StreamMessage second{.text = "t", .source = ev::AgentSource::Pi, .raw_line_seq = 9};
    const auto trace = convert_agent_events({{.agent_key = "k", .payload = first}, {.agent_key = "k", .payload = second}});
    EXPECT_EQ(trace[0], trace[1]);
}

TEST(AgentEventTrace, RawBytesAreBase64WithTheirPadding) {
    // One case for each length of the last group. 0xFF gives the six-bit values 63 and 48, "/w",
    // and two padding signs; 0x00 0xFF gives 0, 15 and 60, "AP8", and one; three bytes fill the
    // group and need none.
    const std::pair<std::vector<std::uint8_t>, std::string> cases[] = {
        {{}, ""}, {{0xFF}, "/w=="}, {{0x00, 0xFF}, "AP8="}, {{'a', 'b', 'c'}, "YWJj"}};
    for (const auto& [bytes, b64] : cases) {
        const auto trace = convert_agent_events({{.agent_key = "k", .payload = ev::RawBytes{bytes}}});
        // Guards the index on the next line.
        ASSERT_EQ(trace.size(), 1u);
        EXPECT_EQ(trace[0].payload, (TracePayload{RawBytes{b64}})) << b64;
    }
}

}  // namespace
}  // namespace plumewise::agents::evals::trace
