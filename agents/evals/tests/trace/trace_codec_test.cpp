/*
 * Pins the text form of trace records in both directions. Writing is compared character by
 * character, including member order, escapes and number forms; reading is checked by decoding a
 * line and writing it again, or by the exact error text. Further tests cover the functions that
 * work on written lines: the searchable form, the quick look at a record's tag and the joining of
 * a whole trace. Exact comparison matters because the tag reader accepts only the layout the
 * writer produces.
 */
#include "plumewise/agents/evals/trace/trace_codec.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace plumewise::agents::evals::trace {
namespace {

using Json = nlohmann::json;
using errors::EvalError;

/// The kind of the engine error `action` throws; none when it returns.
template <typename Action>
std::optional<EvalError::Kind> thrown_kind(Action action) {
    // Only EvalError is caught; another exception type leaves the function and fails the test
    // instead of looking like "none".
    try {
        action();
    } catch (const EvalError& error) {
        return error.kind();
    }
    return std::nullopt;
}

// An event and the exact line it must be written as, without a line end.
struct Encoding {
    TraceEvent event;
    std::string line;
};

TEST(TraceCodec, WritesEachRecordAsOneCompactLineInDeclaredOrder) {
    // Absent values are treated by record type: a terminal writes null for reason, message and
    // cost_usd, while a message leaves out kind and phase, and a snapshot leaves out model and
    // system_prompt but still writes its empty lists. Record members keep their declared order,
    // yet free JSON inside them is sorted by key, so `{"z":1,"a":2}` comes out with a first. In
    // strings, control characters are escaped while "/" and "é" stay as they are.
    const std::vector<Encoding> cases = {
        {{40, Timeout{}}, R"({"seq":40,"payload":{"type":"timeout"}})"},
        {{0, Terminal{}},
         R"({"seq":0,"payload":{"type":"terminal","outcome":"success","reason":null,"message":null,"cost_usd":null}})"},
        {{1, Terminal{TerminalOutcome::Error, "r", "m", 2.0}},
         R"({"seq":1,"payload":{"type":"terminal","outcome":"error","reason":"r","message":"m","cost_usd":2.0}})"},
        {{2, Message{"a\x01\tb/\xC3\xA9\"\\\b\n\f\r\x1f", "assistant", std::nullopt, std::nullopt}},
         R"({"seq":2,"payload":{"type":"message","text":"a\u0001\tb/é\"\\\b\n\f\r\u001f","role":"assistant"}})"},
        {{3, Message{"t", "user", "message", "final"}},
         R"({"seq":3,"payload":{"type":"message","text":"t","role":"user","kind":"message","phase":"final"}})"},
        {{4, HarnessSnapshot{.backend = "claude"}},
         R"({"seq":4,"payload":{"type":"harness_snapshot","backend":"claude","tools":[],"skills":[],"hooks":[]}})"},
        {{5, HarnessSnapshot{"b", "m", "s", {{"t", std::nullopt, std::nullopt}, {"u", "d", Json{{"z", 1}, {"a", 2}}}}, {"k"}, {"h"}}},
         R"({"seq":5,"payload":{"type":"harness_snapshot","backend":"b","model":"m","system_prompt":"s","tools":)"
         R"([{"name":"t"},{"name":"u","description":"d","input_schema":{"a":2,"z":1}}],"skills":["k"],"hooks":["h"]}})"},
        {{6, TokenUsageLine{Json{{"total_tokens", nullptr}, {"input_tokens", 1}, {"cache_read_tokens", 2}}, "Claude", 9}},
         R"({"seq":6,"payload":{"type":"token_usage_line","usage":{"cache_read_tokens":2,"input_tokens":1,)"
         R"("total_tokens":null},"source":"Claude","raw_agent_line_seq":9}})"},
        {{7, ToolResult{"c", Json("out"), true, 5, -3}},
         R"({"seq":7,"payload":{"type":"tool_result","call_id":"c","output":"out","is_error":true,"duration_ms":5,)"
         R"("started_at_ms":-3}})"},
        {{8, Hook{"run_end", "h", "observed", std::nullopt}},
         R"({"seq":8,"payload":{"type":"hook","phase":"run_end","hook_name":"h","action":"observed"}})"},
        {{9, Unknown{"result", "Result { text: \"x\" }"}},
         R"({"seq":9,"payload":{"type":"unknown","payload_type":"result","raw":"Result { text: \"x\" }"}})"},
        {{10, RawBytes{"AP8="}}, R"({"seq":10,"payload":{"type":"raw_bytes","b64":"AP8="}})"},
        {{11, Error{"e"}}, R"({"seq":11,"payload":{"type":"error","message":"e"}})"},
        {{12, ToolUse{"c", "Bash", Json{{"command", "ls"}}}},
         R"({"seq":12,"payload":{"type":"tool_use","call_id":"c","tool_name":"Bash","input":{"command":"ls"}}})"},
    };
    for (const Encoding& c : cases) EXPECT_EQ(serialize_trace_event(c.event), c.line);
}

// The number forms a trace relies on, as the JSON library writes them.
TEST(TraceCodec, WritesNumbersInTheirShortestForm) {
    // The long integers sit at the edges of 64 bits. 18446744073709551615 is the largest unsigned
    // value and keeps its digits; one more no longer fits, is parsed as a double and loses
    // precision. JSON has no form for NaN or infinity, so both become null.
    const std::vector<std::pair<Json, std::string>> cases = {
        {Json(0.1), "0.1"},
        {Json(2.0), "2.0"},
        {Json(1e300), "1e+300"},
        {Json(std::nan("")), "null"},
        {Json(std::numeric_limits<double>::infinity()), "null"},
        {Json::parse("18446744073709551616"), "1.8446744073709552e+19"},
        {Json::parse("18446744073709551615"), "18446744073709551615"},
        {Json::parse("-9223372036854775808"), "-9223372036854775808"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(serialize_trace_event({0, RawJson{value}}), R"({"seq":0,"payload":{"type":"raw_json","data":)" + text + "}}");
    }
    // A NaN cost reads the same as an absent one once written.
    EXPECT_EQ(serialize_trace_event({0, Terminal{.cost_usd = std::nan("")}}),
              R"({"seq":0,"payload":{"type":"terminal","outcome":"success","reason":null,"message":null,"cost_usd":null}})");
    // The byte 0xFF cannot occur in UTF-8, and the writer reports it instead of replacing it.
    EXPECT_EQ(thrown_kind([] { serialize_trace_event({0, RawLine{"\xff"}}); }), EvalError::Kind::TraceEncode);
}

// Decodes a line and writes it again, so one string shows both what was accepted and how it was
// normalised. A failure becomes "fails: " and the message, and its kind is checked here for each
// caller.
std::string reencoded(std::string_view line) {
    try {
        return serialize_trace_event(deserialize_trace_event(line));
    } catch (const EvalError& error) {
        EXPECT_EQ(error.kind(), EvalError::Kind::TraceDecode);
        return std::string("fails: ") + error.what();
    }
}

TEST(TraceCodec, DecodesRecordsInAnyMemberOrderAndRefusesBrokenOnes) {
    // The error for an unknown tag lists the known ones in this order, so a new record type
    // changes this text too.
    const std::string kTags =
        "expected one of `raw_json`, `raw_line`, `raw_bytes`, `error`, `timeout`, `token_usage_line`, `message`, "
        "`tool_use`, `tool_result`, `harness_snapshot`, `hook`, `terminal`, `unknown`";
    // The columns show where decoding gave up. A wrong value is reported at its last character
    // (`-1` after `{"seq":` ends at column 9), a repeated member at the end of its second name
    // (column 14), and a missing one at the closing brace of its object. Unknown members are
    // skipped. A record may also be an array, `[3,["raw_line","x"]]`, with its fields by position.
    // Repeats are refused among the record's own members, but inside free JSON the last one wins.
    // An absent skills list reads as empty, whereas null is refused.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"seq":0,"payload":{"outcome":"success"}})", "fails: missing field `type` at line 1 column 40"},
        {R"({"seq":0,"payload":{"type":"nope"}})", "fails: unknown variant `nope`, " + kTags + " at line 1 column 33"},
        {R"({"payload":{"type":"timeout"}})", "fails: missing field `seq` at line 1 column 30"},
        {R"({"seq":1,"seq":2,"payload":{"type":"timeout"}})", "fails: duplicate field `seq` at line 1 column 14"},
        {R"({"seq":-1,"payload":{"type":"timeout"}})",
         "fails: invalid value: integer `-1`, expected an unsigned 64-bit integer at line 1 column 9"},
        {R"({"seq":1.5,"payload":{"type":"timeout"}})",
         "fails: invalid type: floating point `1.5`, expected an unsigned 64-bit integer at line 1 column 10"},
        {R"({"seq":"1","payload":{"type":"timeout"}})",
         "fails: invalid type: string \"1\", expected an unsigned 64-bit integer at line 1 column 10"},
        {R"({"seq":null,"payload":{"type":"timeout"}})",
         "fails: invalid type: null, expected an unsigned 64-bit integer at line 1 column 11"},
        {R"({"seq":0,"payload":{"type":"message","text":"t"}})", "fails: missing field `role` at line 1 column 48"},
        {R"({"seq":0,"payload":{"type":"harness_snapshot","backend":"b","skills":null}})",
         "fails: invalid type: null, expected a sequence at line 1 column 73"},
        {R"({"seq":0,"payload":{"type":"terminal","outcome":"partial"}})",
         "fails: unknown variant `partial`, expected one of `success`, `error` at line 1 column 57"},
        {R"({"seq":0,"payload":{"type":"timeout","type":"timeout"}})", "fails: duplicate field `type` at line 1 column 43"},
        {R"({"seq":0,"payload":{"type":"timeout"}} {})",
         "fails: syntax error while parsing value - unexpected '{'; expected end of input at line 1 column 40"},
        {R"([3,["raw_line","x"]])", R"({"seq":3,"payload":{"type":"raw_line","line":"x"}})"},
        {R"([3,["raw_line"]])", "fails: invalid length 0, expected internally tagged enum TracePayload with 1 elements "
                                "at line 1 column 15"},
        {R"({"payload":{"type":"timeout","x":1},"seq":7,"extra":true})", R"({"seq":7,"payload":{"type":"timeout"}})"},
        {" \t{\"seq\":1,\"payload\":{\"line\":\"l\",\"type\":\"raw_line\"}}\r\n ",
         R"({"seq":1,"payload":{"type":"raw_line","line":"l"}})"},
        {R"({"seq":0,"payload":{"type":"raw_json","data":{"b":1,"a":2,"a":3}}})",
         R"({"seq":0,"payload":{"type":"raw_json","data":{"a":3,"b":1}}})"},
        {R"({"seq":0,"payload":{"type":"terminal","outcome":"success","cost_usd":2}})",
         R"({"seq":0,"payload":{"type":"terminal","outcome":"success","reason":null,"message":null,"cost_usd":2.0}})"},
        {R"({"seq":0,"payload":{"type":"hook","phase":"p","hook_name":"h","action":"a","payload":null}})",
         R"({"seq":0,"payload":{"type":"hook","phase":"p","hook_name":"h","action":"a"}})"},
        {R"({"seq":0,"payload":{"type":"harness_snapshot","backend":"b"}})",
         R"({"seq":0,"payload":{"type":"harness_snapshot","backend":"b","tools":[],"skills":[],"hooks":[]}})"},
    };
    // The input line is added to the failure message, since many rows share this one check.
    for (const auto& [line, expected] : cases) EXPECT_EQ(reencoded(line), expected) << line;
}

TEST(TraceCodec, AParsedRecordTakesTheLastOfRepeatedMembers) {
    const std::string line = R"({"seq":1,"seq":2,"payload":{"type":"raw_line","line":"a","line":"b"}})";
    // Json::parse has already merged the repeated members when the record is decoded, so seq is 2
    // and line is "b".
    const TraceEvent event = decode_trace_event(Json::parse(line));
    EXPECT_EQ(event, (TraceEvent{2, RawLine{"b"}}));
    // The same text is refused when decoded directly, because that path still sees both members.
    // The two ways of decoding are therefore not interchangeable for such input.
    EXPECT_EQ(thrown_kind([&] { deserialize_trace_event(line); }), EvalError::Kind::TraceDecode);
    // Apart from repeats, the parsed path checks too: an unknown tag fails with the same kind of
    // error.
    EXPECT_EQ(thrown_kind([] { decode_trace_event(Json::parse(R"({"seq":0,"payload":{"type":"bogus"}})")); }),
              EvalError::Kind::TraceDecode);
}

TEST(TraceCodec, SearchesTracesWithoutSetUpHookDetailsOrUnknownRenderings) {
    // The first two rows must come back untouched, odd spacing and member order included. The
    // others are rewritten: a snapshot loses its system prompt and has tools and skills emptied
    // but keeps backend, model and hooks; a hook loses its payload; an unknown record keeps its
    // payload_type and gets an empty raw.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"not json at all", "not json at all"},
        {R"({ "payload" : {"role":"user","type":"message", "text":"hi"}, "seq":3 })",
         R"({ "payload" : {"role":"user","type":"message", "text":"hi"}, "seq":3 })"},
        {R"({"seq":1,"payload":{"type":"harness_snapshot","backend":"b","model":"m","system_prompt":"secret",)"
         R"("tools":[{"name":"t"}],"skills":["s"],"hooks":["h"]}})",
         R"({"seq":1,"payload":{"type":"harness_snapshot","backend":"b","model":"m","tools":[],"skills":[],"hooks":["h"]}})"},
        {R"({"seq":2,"payload":{"type":"hook","phase":"p","hook_name":"h","action":"a","payload":{"x":1}}})",
         R"({"seq":2,"payload":{"type":"hook","phase":"p","hook_name":"h","action":"a"}})"},
        {R"({"seq":3,"payload":{"type":"unknown","payload_type":"result","raw":"Result { text: \"x\" }"}})",
         R"({"seq":3,"payload":{"type":"unknown","payload_type":"result","raw":""}})"},
    };
    for (const auto& [line, expected] : cases) EXPECT_EQ(searchable_trace_line(line), expected) << line;

    // Mixes a rewritten line, plain text and an untouched record. The last line has no line end,
    // and none may be added.
    const std::string lf = std::string(cases[2].first) + "\nplain\n" + cases[1].first;
    const std::string crlf = std::string(cases[2].first) + "\r\nplain\r\n" + cases[1].first;
    const std::string expected = cases[2].second + "\nplain\n" + cases[1].second;
    EXPECT_EQ(searchable_trace_text(lf), expected);
    // Windows line ends come out as plain newlines, so both inputs give the same searchable text.
    EXPECT_EQ(searchable_trace_text(crlf), expected);
}

TEST(TraceCodec, TellsAWrittenRecordsKindWithoutDecodingIt) {
    // The tag is found only behind the exact start `{"seq":<digits>,"payload":{"type":"`, and it
    // needs its closing quote. What follows is not looked at, which is why a line cut short later
    // still reads. A space after the brace, another member order, a seq without digits or the tag
    // "Raw" gives none.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {R"({"seq":12,"payload":{"type":"raw_line","line":"x"}})", "raw_line"},
        {R"({"seq":0,"payload":{"type":"tool_use","call_id":"c")", "tool_use"},  // cut short: the tag still reads
        {R"({ "seq":0,"payload":{"type":"raw_line"}})", std::nullopt},         // not the written form
        {R"({"payload":{"type":"raw_line","line":"x"},"seq":1})", std::nullopt},
        {R"({"seq":,"payload":{"type":"raw_line"}})", std::nullopt},
        {R"({"seq":1,"payload":{"type":"Raw"}})", std::nullopt},
        {R"({"seq":1,"payload":{"type":"raw_line)", std::nullopt},
        {"plain text", std::nullopt},
    };
    for (const auto& [line, tag] : cases) {
        const std::optional<std::string_view> read = written_record_tag(line);
        // The view is copied into a string so that both sides have the same type, with none
        // staying none.
        EXPECT_EQ(read ? std::optional<std::string>(*read) : std::nullopt, tag) << line;
    }
    // Every record this program writes is told by its kind.
    const std::vector<TraceEvent> events = {{0, RawLine{"a"}}, {1, Timeout{}}, {2, Unknown{"result", "r"}}};
    // Ties the tag reader to the writer: a change in the written layout that the reader does not
    // follow fails here. Only the presence of a tag is checked, not its text.
    for (const TraceEvent& event : events) EXPECT_TRUE(written_record_tag(serialize_trace_event(event)));
}

TEST(TraceCodec, JoinsATraceWithoutAFinalLineEnd) {
    // The second event holds a byte that cannot be encoded. It is left out together with its line
    // end, and the others keep their numbers, so the text goes from seq 0 to seq 2 without an
    // empty line.
    const std::vector<TraceEvent> events = {{0, RawLine{"a"}}, {1, RawLine{"\xff"}}, {2, Error{"e"}}, {3, Timeout{}}};
    EXPECT_EQ(trace_text(events), R"({"seq":0,"payload":{"type":"raw_line","line":"a"}})"
                                  "\n"
                                  R"({"seq":2,"payload":{"type":"error","message":"e"}})"
                                  "\n"
                                  R"({"seq":3,"payload":{"type":"timeout"}})");
    // No events give an empty text, not a lone line end.
    EXPECT_EQ(trace_text({}), "");
}

}  // namespace
}  // namespace plumewise::agents::evals::trace
