/*
 * Checks both directions between a run and its stored session. Loop events and the task text are
 * folded into turns, and stored turns are turned back into messages for a conversation. The two
 * tests are independent, each comparing a whole list, so the order of turns and messages counts
 * too.
 */
#include "plumewise/agents/runtime/sessions/session_turns.hpp"

#include <gtest/gtest.h>

namespace plumewise::agents::runtime::sessions {
namespace {

using namespace machine;

TEST(SessionTurns, OneToolRoundGivesAnAssistantTurnWithCallsThenOneToolTurn) {
    // The text and both calls before the first StepFinish share one assistant turn, and the two
    // results after it share one tool turn. TokenUsage leaves nothing in the turns.
    const std::vector<LoopEvent> events = {
        TextFinal{"looking"},
        ToolUse{"c1", "read_file", nlohmann::json{{"path", "a"}}},
        ToolUse{"c2", "git", nlohmann::json{{"args", {"status"}}}},
        StepFinish{0, "tool_calls"},
        ToolResult{.call_id = "c1", .content = "A"},
        ToolResult{.call_id = "c2", .content = "clean"},
        TokenUsage{},
        TextFinal{"done"},
        StepFinish{1, "stop"},
    };
    // Call inputs are stored as compact JSON text, not as JSON values.
    const std::vector<SessionTurn> expected = {
        {.role = "user", .content = "task"},
        {.role = "assistant",
         .content = "looking",
         .tool_calls = std::vector<SessionToolCall>{{"c1", "read_file", R"({"path":"a"})"}, {"c2", "git", R"({"args":["status"]})"}}},
        {.role = "tool", .content = "", .tool_results = std::vector<SessionToolResult>{{"c1", "", "A"}, {"c2", "", "clean"}}},
        {.role = "assistant", .content = "done"},
    };
    EXPECT_EQ(build_session_turns("task", events), expected);
    // A run without events still records the task as its user turn.
    EXPECT_EQ(build_session_turns("task", {}), (std::vector<SessionTurn>{{.role = "user", .content = "task"}}));
}

TEST(SessionTurns, BecomeMessagesByRole) {
    const std::vector<SessionTurn> turns = {
        {.role = "user", .content = "task"},
        {.role = "assistant", .content = "a", .tool_calls = std::vector<SessionToolCall>{{"c1", "read_file", "{}"}}},
        {.role = "tool", .content = "ignored", .tool_results = std::vector<SessionToolResult>{{"c1", "", "out"}}},
        {.role = "tool", .content = ""},
        {.role = "system", .content = "odd"},
    };
    // A tool turn loses its content, so "ignored" becomes empty, and missing results become an
    // empty list instead of an absent one. The role "system" is not carried over: that turn
    // becomes a User message.
    const Conversation expected = {
        {.content = "task", .role = Role::User},
        {.content = "a", .tool_calls = std::vector<ToolCall>{{"c1", "read_file", "{}"}}, .role = Role::Assistant},
        {.content = "", .tool_results = std::vector<ToolResultRecord>{{"c1", "out", false}}, .role = Role::Tool},
        {.content = "", .tool_results = std::vector<ToolResultRecord>{}, .role = Role::Tool},
        {.content = "odd", .role = Role::User},
    };
    EXPECT_EQ(session_turns_to_messages(turns), expected);
}

}  // namespace
}  // namespace plumewise::agents::runtime::sessions
