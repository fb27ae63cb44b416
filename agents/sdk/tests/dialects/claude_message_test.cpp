/*
 * Pins what the parser makes of one JSON line of the claude stream: a typed message, an
 * UnknownMessage for an unfamiliar type, or a MessageParseError that carries a text and the whole
 * line. The first test runs a table of broken lines through it and compares complete error texts,
 * which also fixes the order of the checks. The second covers what the parser tolerates, such as
 * unknown blocks and some optional members of the wrong shape.
 */
#include "plumewise/agents/sdk/dialects/claude_message.hpp"

#include <gtest/gtest.h>

namespace plumewise::agents::sdk::dialects::claude {
namespace {

using nlohmann::json;

// The prefixes name the kind of message, not the part that failed: a broken content block is
// reported under the assistant prefix too.
const std::string kResultContext = "Missing required field in result message";
const std::string kAssistantContext = "Missing required field in assistant message";
const std::string kSystemContext = "Missing required field in system message";
// Holds the members without the outer braces, so that a case can append more of them, such as
// "errors":[1], and close the object itself.
const std::string kResult =
    R"("type":"result","subtype":"success","duration_ms":5,"duration_api_ms":4,"is_error":false,"num_turns":1,"session_id":"s")";

// The block text goes between the list's brackets as it is, so it may be several blocks divided by
// commas, or something that is no object, such as 1.
std::string assistant_with(const std::string& block) {
    return R"({"type":"assistant","message":{"model":"m","content":[)" + block + "]}}";
}

// The error is the complete expected text and is compared for equality, so a changed word in the
// parser's messages shows up here.
struct RefusalCase {
    const char* what;
    std::string line;
    std::string error;
};

// The checks stop at the first failure. A line with nothing but the type "result" lacks several
// members yet reports subtype alone, and of two broken blocks the text block is reported because
// it comes first.
TEST(ClaudeMessage, TheFirstFailingCheckNamesItsMember) {
    // A missing member is reported by its name alone, and some wrong types add what was expected
    // and found. An input of null counts as missing and gives ": input", while an empty list gives
    // "expected object, got array". Not every mismatch is spelled out: a duration_ms of 12.5
    // reports just the name.
    const std::vector<RefusalCase> cases = {
        {"a number", "42", "Invalid message data type (expected dict, got number)"},
        {"an array", "[]", "Invalid message data type (expected dict, got array)"},
        {"no type", R"({"subtype":"x"})", "Message missing 'type' field"},
        {"a type that is no string", R"({"type":7})", "Message missing 'type' field"},
        {"system without subtype", R"({"type":"system"})", kSystemContext + ": subtype"},
        {"system subtype 5", R"({"type":"system","subtype":5})",
         kSystemContext + ": subtype (expected string, got number)"},
        {"result duration 12.5", R"({"type":"result","subtype":"success","duration_ms":12.5})",
         kResultContext + ": duration_ms"},
        {"result is_error as text",
         R"({"type":"result","subtype":"s","duration_ms":1,"duration_api_ms":1,"is_error":"no"})",
         kResultContext + ": is_error"},
        {"subtype before duration", R"({"type":"result"})", kResultContext + ": subtype"},
        {"errors with a number", "{" + kResult + R"(,"errors":[1]})", kResultContext + ": errors (non-string entry)"},
        {"deferred tool use of another type", "{" + kResult + R"(,"deferred_tool_use":3})",
         kResultContext + ": deferred_tool_use"},
        {"tool_use input null", assistant_with(R"({"type":"tool_use","id":"t","name":"n","input":null})"),
         kAssistantContext + ": input"},
        {"tool_use input a list", assistant_with(R"({"type":"tool_use","id":"t","name":"n","input":[]})"),
         kAssistantContext + ": input (expected object, got array)"},
        {"unknown server tool", assistant_with(R"({"type":"server_tool_use","id":"t","name":"x","input":{}})"),
         kAssistantContext + ": name (unknown server tool 'x')"},
        {"block not object", assistant_with("1"), kAssistantContext + ": content (block not object)"},
        {"block without type", assistant_with("{}"), kAssistantContext + ": type"},
        {"the first failing block wins",
         assistant_with(R"({"type":"text"},{"type":"thinking"})"), kAssistantContext + ": text"},
        {"assistant without model", R"({"type":"assistant","message":{"content":[]}})", kAssistantContext + ": model"},
        {"assistant content no list", R"({"type":"assistant","message":{"model":"m","content":"x"}})",
         kAssistantContext + ": content"},
        {"user message no object", R"({"type":"user","message":"x"})", "Missing required field in user message: message"},
        {"user without content", R"({"type":"user","message":{}})", "Missing required field in user message: content"},
        {"task notification done",
         R"({"type":"system","subtype":"task_notification","status":"done"})", kSystemContext + ": status (invalid 'done')"},
        {"task progress usage shape",
         R"({"type":"system","subtype":"task_progress","usage":{"total_tokens":1,"duration_ms":2}})",
         kSystemContext + ": usage (invalid shape)"},
        {"task progress without usage", R"({"type":"system","subtype":"task_progress"})", kSystemContext + ": usage"},
        {"stream event without event", R"({"type":"stream_event","uuid":"u","session_id":"s"})",
         "Missing required field in stream_event message: event"},
        {"rate limit info missing", R"({"type":"rate_limit_event"})",
         "Missing required field in rate_limit_event message: rate_limit_info"},
        {"rate limit status invalid", R"({"type":"rate_limit_event","rate_limit_info":{"status":"maybe"}})",
         "Missing required field in rate_limit_event message: status (invalid 'maybe')"},
    };
    for (const RefusalCase& c : cases) {
        const json line = json::parse(c.line);
        // The result needs a name of its own, because error points into it until the end of the
        // loop body.
        MessageParse parsed = parse_agent_message(line);
        const auto* error = std::get_if<MessageParseError>(&parsed);
        // This has to stop the test, since the next lines read through the pointer; what tells
        // which row was accepted by mistake.
        ASSERT_NE(error, nullptr) << c.what;
        EXPECT_EQ(error->message, c.error) << c.what;
        EXPECT_EQ(error->data, line) << c.what << ": the whole line is kept";
    }
}

TEST(ClaudeMessage, KnownLinesParseAndUnknownTypesGiveNothing) {
    // An unfamiliar type is not an error, so callers can tell a line of a new kind from a damaged
    // one.
    EXPECT_TRUE(std::holds_alternative<UnknownMessage>(parse_agent_message(json::parse(R"({"type":"later"})"))));

    // An errors member that is no list is ignored, whereas a list with a non-string entry refuses
    // the whole line in the table above.
    MessageParse result = parse_agent_message(json::parse("{" + kResult + R"(,"errors":"x","result":"done"})"));
    // The variants are nested: the outer one separates message from error and unknown, the inner
    // one holds the kind of message. Asserting the outer one first gives a plain test failure
    // where std::get would throw.
    ASSERT_TRUE(std::holds_alternative<AgentStreamMessage>(result));
    const auto& message = std::get<ResultMessage>(std::get<AgentStreamMessage>(result));
    EXPECT_FALSE(message.errors.has_value()) << "errors of another type are ignored";
    EXPECT_EQ(message.result, "done");

    // Three blocks go in and two come out, so positions in the result are not those of the line:
    // the text block moves from 1 to 0.
    MessageParse assistant = parse_agent_message(json::parse(
        assistant_with(R"({"type":"later"},{"type":"text","text":"hi"},)"
                       R"({"type":"server_tool_use","id":"w","name":"web_search","input":{"q":1}})")));
    ASSERT_TRUE(std::holds_alternative<AgentStreamMessage>(assistant));
    const auto& blocks = std::get<AssistantMessage>(std::get<AgentStreamMessage>(assistant)).content;
    ASSERT_EQ(blocks.size(), 2u) << "the unknown block is skipped";
    EXPECT_EQ(std::get<TextBlock>(blocks[0]).text, "hi");
    EXPECT_EQ(std::get<ServerToolUseBlock>(blocks[1]).name, ServerTool::WebSearch);

    MessageParse hook = parse_agent_message(json::parse(R"({"type":"system","subtype":"hook_response"})"));
    ASSERT_TRUE(std::holds_alternative<AgentStreamMessage>(hook));
    // A hook line without its event name is accepted and the member left empty, unlike a missing
    // subtype, which is refused.
    EXPECT_EQ(std::get<HookMessage>(std::get<AgentStreamMessage>(hook)).hook_event, "");

    MessageParse user = parse_agent_message(json::parse(R"({"type":"user","message":{"content":12}})"));
    ASSERT_TRUE(std::holds_alternative<AgentStreamMessage>(user));
    // Content that is neither text nor a list is not refused either; the number 12 is kept as the
    // text "12".
    EXPECT_EQ(std::get<std::string>(std::get<UserMessage>(std::get<AgentStreamMessage>(user)).content), "12");

    MessageParse stopped = parse_agent_message(json::parse(
        R"({"type":"system","subtype":"task_notification","status":"stopped","usage":{"x":1},"task_id":"t",)"
        R"("output_file":"o","summary":"s","uuid":"u","session_id":"s"})"));
    ASSERT_TRUE(std::holds_alternative<AgentStreamMessage>(stopped));
    // A misshapen usage refuses a task_progress line, but on a notification it is dropped and the
    // rest of the message stands.
    EXPECT_FALSE(std::get<TaskNotificationMessage>(std::get<AgentStreamMessage>(stopped)).usage.has_value());
}

}  // namespace
}  // namespace plumewise::agents::sdk::dialects::claude
