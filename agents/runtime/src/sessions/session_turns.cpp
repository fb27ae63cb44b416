/*
 * Turns a run's event stream into the turns saved in a session, and saved turns back into a
 * machine conversation. While building, TextFinal opens an assistant turn, ToolUse and ToolResult
 * collect beside it, and StepFinish writes the assistant turn with its calls, followed by one tool
 * turn with the results. The round trip loses detail: result names are stored empty, and whether a
 * tool failed is not stored.
 */
#include "plumewise/agents/runtime/sessions/session_turns.hpp"

#include <optional>

#include "plumewise/foundation/containers/overloaded.hpp"

namespace plumewise::agents::runtime::sessions {

namespace {

/// The turn being built from one run's events.
class TurnBuilder {
public:
    explicit TurnBuilder(const std::string& prompt) { turns_.push_back({.role = "user", .content = prompt}); }

    void text_final(const std::string& text) {
        // Results still held here belong to an earlier step and must be written before assistant_
        // is replaced, or they would land behind the wrong turn.
        if (!results_.empty()) flush_tool_round();
        assistant_ = SessionTurn{.role = "assistant", .content = text};
        calls_.clear();
    }
    // Stored as JSON text because the conversation holds call arguments as text; arguments the
    // machine could not parse arrive as null.
    void tool_use(const machine::ToolUse& use) { calls_.push_back({use.id, use.name, use.input.get().dump()}); }
    void tool_result(const machine::ToolResult& result) { results_.push_back({result.call_id, "", result.content}); }
    void step_finish() {
        // Noted first because calls_ is emptied before the answer is needed again.
        const bool had_calls = !calls_.empty();
        if (had_calls && assistant_) assistant_->tool_calls = std::move(calls_);
        // A moved-from vector has an unspecified value; clear makes it empty for the next step.
        calls_.clear();
        if (had_calls && !results_.empty()) {
            flush_tool_round();
        } else if (assistant_) {
            turns_.push_back(std::move(*assistant_));
        }
        assistant_.reset();
    }

    // Saves text whose step never finished. Its pending calls and results are not added, so that
    // turn carries no tool_calls.
    std::vector<SessionTurn> finish() {
        if (assistant_) turns_.push_back(std::move(*assistant_));
        return std::move(turns_);
    }

private:
    void flush_tool_round() {
        if (assistant_) turns_.push_back(std::move(*assistant_));
        assistant_.reset();
        turns_.push_back({.role = "tool", .content = "", .tool_results = std::move(results_)});
        results_.clear();
    }

    std::vector<SessionTurn> turns_;
    std::optional<SessionTurn> assistant_;
    std::vector<SessionToolCall> calls_;
    std::vector<SessionToolResult> results_;
};

}  // namespace

std::vector<SessionTurn> build_session_turns(const std::string& prompt, const std::vector<machine::LoopEvent>& events) {
    TurnBuilder builder(prompt);
    for (const machine::LoopEvent& event : events) {
        // The generic lambda ignores the remaining events, such as TextDelta, whose text TextFinal
        // repeats in full.
        std::visit(foundation::containers::Overloaded{[&](const machine::TextFinal& final) { builder.text_final(final.text); },
                                    [&](const machine::ToolUse& use) { builder.tool_use(use); },
                                    [&](const machine::ToolResult& result) { builder.tool_result(result); },
                                    [&](const machine::StepFinish&) { builder.step_finish(); },
                                    [](const auto&) {}},
                   event);
    }
    return builder.finish();
}

machine::Conversation session_turns_to_messages(const std::vector<SessionTurn>& turns) {
    machine::Conversation messages;
    for (const SessionTurn& turn : turns) {
        machine::ConversationMessage message{.content = turn.content};
        // Roles other than assistant and tool keep the default role of ConversationMessage.
        if (turn.role == "assistant") {
            message.role = machine::Role::Assistant;
            if (turn.tool_calls) {
                message.tool_calls.emplace();
                for (const SessionToolCall& call : *turn.tool_calls) message.tool_calls->push_back({call.id, call.name, call.input});
            }
        } else if (turn.role == "tool") {
            message.role = machine::Role::Tool;
            message.content.clear();
            // Set even without saved results; request_messages then sends nothing for this
            // message.
            message.tool_results.emplace();
            if (turn.tool_results) {
                for (const SessionToolResult& result : *turn.tool_results) {
                    message.tool_results->push_back({result.tool_call_id, result.output, false});
                }
            }
        }
        messages.push_back(std::move(message));
    }
    return messages;
}

}  // namespace plumewise::agents::runtime::sessions
