/*
 * Turns one line of Claude's JSON stream into agent events appended to a Decoded list. The line
 * goes through the strict message parser first, and the typed message is mapped to text, tool and
 * terminal events. If the parser refuses the line or does not know it, a tolerant second pass
 * reads the raw JSON for assistant text and the result only. The typed pass appends nothing before
 * it reports failure, so the two passes cannot both emit events for one line.
 */
#include "dialect_decoders.hpp"
#include "plumewise/agents/sdk/dialects/claude_message.hpp"

namespace plumewise::agents::sdk::dialects {

namespace {

using events::StreamKind;
using events::StreamPhase;
using events::StreamRole;
namespace claude = dialects::claude;

// Absent content becomes a JSON null output, and an absent error flag counts as false, since an
// empty optional does not equal true.
events::ToolResult tool_result(const claude::ToolResultBlock& block) {
    return {.call_id = block.tool_use_id, .output = block.content.value_or(nullptr), .is_error = block.is_error == true};
}

// Visitor that appends one event for a content block of an assistant message. It keeps references
// to the line context and the output list, so it must not outlive the call that made it. Text and
// thinking both become assistant deltas and differ only in their stream kind; a server tool looks
// like an ordinary tool use, with its enum turned back into the wire name.
struct BlockEvents {
    const LineContext& at;
    Decoded& out;

    void operator()(const claude::TextBlock& block) const {
        out.emplace_back(at.message(block.text, StreamPhase::Delta, StreamRole::Assistant, StreamKind::Message));
    }
    void operator()(const claude::ThinkingBlock& block) const {
        out.emplace_back(at.message(block.thinking, StreamPhase::Delta, StreamRole::Assistant, StreamKind::Reasoning));
    }
    void operator()(const claude::ToolUseBlock& block) const {
        out.emplace_back(events::ToolUse{block.id, block.name, block.input});
    }
    void operator()(const claude::ServerToolUseBlock& block) const {
        out.emplace_back(events::ToolUse{block.id, std::string(claude::server_tool_name(block.name)), block.input});
    }
    void operator()(const claude::ToolResultBlock& block) const { out.emplace_back(tool_result(block)); }
    void operator()(const claude::AdvisorToolResultBlock& block) const {
        out.emplace_back(events::ToolResult{.call_id = block.tool_use_id, .output = block.content});
    }
};

std::optional<std::string> unless_empty(const std::optional<std::string>& text) {
    return text && !text->empty() ? text : std::nullopt;
}

// Appends the final text, if there is one, and then the Terminal event, which is sent with or
// without text.
void decode_result(const claude::ResultMessage& result, const LineContext& at, Decoded& out) {
    if (result.result) {
        out.emplace_back(at.message(*result.result, StreamPhase::Final, StreamRole::Assistant, StreamKind::Message,
                                    result.session_id));
    }
    // The subtype stands in as the reason only when stop_reason is absent. With no stop_reason and
    // subtype "success" the reason is "success"; with an empty stop_reason there is no reason at
    // all. The result text is repeated as the message only for an error.
    out.emplace_back(events::Terminal{
        .outcome = result.is_error ? events::TerminalOutcome::Error : events::TerminalOutcome::Success,
        .reason = unless_empty(result.stop_reason ? result.stop_reason : std::optional(result.subtype)),
        .message = result.is_error ? unless_empty(result.result) : std::nullopt,
        .cost_usd = result.total_cost_usd,
    });
}

// Typed messages: true when the parser accepted the line.
bool decode_typed(const nlohmann::json& line, const LineContext& at, Decoded& out) {
    claude::MessageParse parsed = claude::parse_agent_message(line);
    const auto* message = std::get_if<claude::AgentStreamMessage>(&parsed);
    // Covers both a refused and an unknown line; the output list is still untouched here, which
    // the fallback relies on.
    if (!message) return false;
    if (const auto* user = std::get_if<claude::UserMessage>(message)) {
        if (const auto* blocks = std::get_if<std::vector<claude::ContentBlock>>(&user->content)) {
            for (const claude::ContentBlock& block : *blocks) {
                // Only tool results are taken from a user message. Its text blocks, and content
                // given as a plain string, yield no event.
                if (const auto* result = std::get_if<claude::ToolResultBlock>(&block)) out.emplace_back(tool_result(*result));
            }
        }
    } else if (const auto* assistant = std::get_if<claude::AssistantMessage>(message)) {
        for (const claude::ContentBlock& block : assistant->content) std::visit(BlockEvents{at, out}, block);
    } else if (const auto* result = std::get_if<claude::ResultMessage>(message)) {
        decode_result(*result, at, out);
    }
    // Accepted kinds without a branch above, such as system or rate limit messages, also count as
    // handled, so they yield no events and never reach the raw pass.
    return true;
}

// A line the parser refused or did not know: its text and its end are still read.
void decode_raw(const nlohmann::json& line, const LineContext& at, Decoded& out) {
    // An assistant message without "model", for example, is refused by the parser, yet its text
    // blocks are still emitted here. Its other blocks, tool uses included, are dropped.
    if (field_is(line, "type", "assistant")) {
        const nlohmann::json* content = member(member(line, "message"), "content");
        if (!content || !content->is_array()) return;
        for (const nlohmann::json& element : *content) {
            std::optional<std::string> text = string_field(element, "text");
            if (field_is(element, "type", "text") && text)
                out.emplace_back(at.message(*text, StreamPhase::Delta, StreamRole::Assistant, StreamKind::Message));
        }
        return;
    }
    if (!field_is(line, "type", "result")) return;
    const nlohmann::json* is_error = member(line, "is_error");
    // A missing or non-boolean flag counts as success, whereas the typed parser refuses such a
    // result line.
    const bool failed = is_error && is_error->is_boolean() && is_error->get<bool>();
    const nlohmann::json* stop_reason = member(line, "stop_reason");
    const nlohmann::json* cost = member(line, "total_cost_usd");
    const std::optional<std::string> result = string_field(line, "result");
    out.emplace_back(events::Terminal{
        .outcome = failed ? events::TerminalOutcome::Error : events::TerminalOutcome::Success,
        .reason = stop_reason ? string_field(line, "stop_reason") : string_field(line, "subtype"),
        .message = failed ? result : std::nullopt,
        .cost_usd = cost && cost->is_number() ? std::optional(cost->get<double>()) : std::nullopt,
    });
    if (result) {
        out.emplace_back(at.message(*result, StreamPhase::Final, StreamRole::Assistant, StreamKind::Message,
                                    string_field(line, "session_id")));
    }
}

}  // namespace

void decode_claude(const nlohmann::json& line, const LineContext& at, Decoded& out) {
    if (!decode_typed(line, at, out)) decode_raw(line, at, out);
}

}  // namespace plumewise::agents::sdk::dialects
