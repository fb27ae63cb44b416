/*
 * Checks the two spellings of the event enumerations: the serialised name and the display name.
 * The names helper asks the code under test for both and stores them beside the expected texts in
 * a NameCase, so values of different enum types fit into one table. By the time the loop runs, the
 * enum values are gone and only strings are compared.
 */
#include "plumewise/agents/sdk/events/event_enums.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace plumewise::agents::sdk::events {
namespace {

// The fields are views and own no text, so what serialized_name and display_name return must still
// be valid when the loop reads it.
struct NameCase {
    std::string_view serialized;
    std::string_view display;
    std::string_view expected_serialized;
    std::string_view expected_display;
};

// A template, since each enum is a type of its own; the matching serialized_name and display_name
// are picked from Enum at compile time.
template <class Enum>
NameCase names(Enum value, std::string_view expected_serialized, std::string_view expected_display) {
    return {serialized_name(value), display_name(value), expected_serialized, expected_display};
}

TEST(EventEnums, EveryValueHasItsSerialisedAndDisplayName) {
    // Outside AgentSource the serialised names are snake case, as in ToolOutput to "tool_output";
    // the AgentSource rows keep the capitals and use the display spelling for both. A new enum
    // value needs a row here to be covered.
    const std::vector<NameCase> cases = {
        names(StreamRole::Assistant, "assistant", "Assistant"),
        names(StreamRole::Tool, "tool", "Tool"),
        names(StreamRole::System, "system", "System"),
        names(StreamRole::User, "user", "User"),
        names(StreamKind::Message, "message", "Message"),
        names(StreamKind::Reasoning, "reasoning", "Reasoning"),
        names(StreamKind::ToolOutput, "tool_output", "ToolOutput"),
        names(StreamKind::Status, "status", "Status"),
        names(StreamPhase::Delta, "delta", "Delta"),
        names(StreamPhase::Final, "final", "Final"),
        names(AgentSource::Codex, "Codex", "Codex"),
        names(AgentSource::Claude, "Claude", "Claude"),
        names(AgentSource::Gemini, "Gemini", "Gemini"),
        names(AgentSource::OpenCode, "OpenCode", "OpenCode"),
        names(AgentSource::Cursor, "Cursor", "Cursor"),
        names(AgentSource::Pi, "Pi", "Pi"),
        names(AgentSource::Tarnex, "Tarnex", "Tarnex"),
        names(OutputStream::Stdout, "stdout", "Stdout"),
        names(OutputStream::Stderr, "stderr", "Stderr"),
        names(QuotaCategory::Hourly, "hourly", "Hourly"),
        names(QuotaCategory::Daily, "daily", "Daily"),
        names(QuotaCategory::Weekly, "weekly", "Weekly"),
        names(QuotaCategory::Requests, "requests", "Requests"),
        names(QuotaCategory::Tokens, "tokens", "Tokens"),
        names(QuotaCategory::Unknown, "unknown", "Unknown"),
        names(TerminalOutcome::Success, "success", "Success"),
        names(TerminalOutcome::Error, "error", "Error"),
        names(HookPhase::RunStart, "run_start", "RunStart"),
        names(HookPhase::BeforeModel, "before_model", "BeforeModel"),
        names(HookPhase::AfterModel, "after_model", "AfterModel"),
        names(HookPhase::BeforeTool, "before_tool", "BeforeTool"),
        names(HookPhase::AfterTool, "after_tool", "AfterTool"),
        names(HookPhase::RunEnd, "run_end", "RunEnd"),
        names(HookAction::Injected, "injected", "Injected"),
        names(HookAction::Blocked, "blocked", "Blocked"),
        names(HookAction::Modified, "modified", "Modified"),
        names(HookAction::Observed, "observed", "Observed"),
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(c.serialized, c.expected_serialized);
        EXPECT_EQ(c.display, c.expected_display) << c.expected_serialized;
    }
}

}  // namespace
}  // namespace plumewise::agents::sdk::events
