// The dialects of Gemini, opencode, Cursor agent and Pi.

#include "dialect_decoders.hpp"

namespace plumewise::agents::sdk::dialects {

namespace {

using events::StreamKind;
using events::StreamPhase;
using events::StreamRole;
using nlohmann::json;

// Walks candidates[].content.parts[].text and emits one Delta for each text part, in order. A
// missing or differently shaped level is skipped, so lines without candidates add nothing.
void gemini_candidates(const json& line, const LineContext& at, Decoded& out) {
    const json* candidates = member(line, "candidates");
    if (!candidates || !candidates->is_array()) return;
    for (const json& candidate : *candidates) {
        const json* parts = member(member(candidate, "content"), "parts");
        // One candidate without parts doesn't stop the ones after it.
        if (!parts || !parts->is_array()) continue;
        for (const json& part : *parts) {
            if (std::optional<std::string> text = string_field(part, "text"))
                out.emplace_back(at.message(*text, StreamPhase::Delta, StreamRole::Assistant, StreamKind::Message));
        }
    }
}

// Takes the content as a plain string or as an array of elements. From an array only elements of
// type "text" count, joined with no separator: "Hel", a thinking element and "lo" give "Hello".
std::string pi_turn_text(const json* message) {
    const json* content = member(message, "content");
    if (!content) return "";
    if (content->is_string()) return content->get<std::string>();
    std::string text;
    if (!content->is_array()) return text;
    for (const json& element : *content) {
        std::optional<std::string> element_text = string_field(element, "text");
        if (field_is(element, "type", "text") && element_text) text += *element_text;
    }
    return text;
}

// Emits the turn's text, if there is any, and then a Terminal, so the answer comes before the end
// in the event order. Without a `message` field neither is emitted.
void pi_turn_end(const json& line, const LineContext& at, Decoded& out) {
    const json* message = member(line, "message");
    if (!message) return;
    const std::string text = pi_turn_text(message);
    if (!text.empty()) out.emplace_back(at.message(text, StreamPhase::Final, StreamRole::Assistant, StreamKind::Message));
    const std::optional<std::string> stop_reason = string_field(message, "stopReason");
    const json* cost = member(member(member(message, "usage"), "cost"), "total");
    // The Terminal is added even when the turn had no text. Only the stop reason "error" gives an
    // Error outcome; a missing reason counts as Success, and a cost that isn't a number is left
    // out.
    out.emplace_back(events::Terminal{
        .outcome = stop_reason == "error" ? events::TerminalOutcome::Error : events::TerminalOutcome::Success,
        .reason = stop_reason,
        .message = string_field(message, "errorMessage"),
        .cost_usd = cost && cost->is_number() ? std::optional(cost->get<double>()) : std::nullopt,
    });
}

// One known count is enough to print both, with 0 for the other: tokensBefore 1000 alone gives
// "context compacted (1000 -> 0)".
std::string pi_compaction_text(const json& line) {
    const json* result = member(line, "result");
    const std::optional<std::uint64_t> before = count_field(result, "tokensBefore");
    const std::optional<std::uint64_t> after = count_field(result, "estimatedTokensAfter");
    if (!before && !after) return "context compacted";
    return "context compacted (" + std::to_string(before.value_or(0)) + " -> " + std::to_string(after.value_or(0)) + ")";
}

void pi_update(const json& line, const LineContext& at, Decoded& out) {
    const json* event = member(line, "assistantMessageEvent");
    if (!event) return;
    // A missing delta becomes an empty message, which parse_event_stream_line logs and removes.
    std::string text = string_field(event, "delta").value_or("");
    const std::optional<std::string> type = string_field(event, "type");
    if (type == "text_delta") out.emplace_back(at.message(text, StreamPhase::Delta, StreamRole::Assistant, StreamKind::Message));
    else if (type == "thinking_delta")
        out.emplace_back(at.message(text, StreamPhase::Delta, StreamRole::Assistant, StreamKind::Reasoning));
}

}  // namespace

// Checks three shapes one after another, not as alternatives: an assistant message, a candidates
// list and a final result. A message line that also has candidates therefore gives events from
// both.
void decode_gemini(const json& line, const LineContext& at, Decoded& out) {
    std::optional<std::string> content = string_field(line, "content");
    if (field_is(line, "type", "message") && field_is(line, "role", "assistant") && content) {
        const json* delta = member(line, "delta");
        // Only a JSON `true` marks a fragment; a missing or non-boolean `delta` makes the message
        // Final.
        const bool is_delta = delta && delta->is_boolean() && delta->get<bool>();
        out.emplace_back(at.message(*content, is_delta ? StreamPhase::Delta : StreamPhase::Final, StreamRole::Assistant,
                                    StreamKind::Message, string_field(line, "session_id")));
    }
    gemini_candidates(line, at, out);
    std::optional<std::string> result = string_field(line, "result");
    if (field_is(line, "type", "result") && result)
        out.emplace_back(at.message(*result, StreamPhase::Final, StreamRole::Assistant, StreamKind::Message));
}

// `part` may be null here, which string_field takes as a missing field. Text and tool output come
// from inside `part`, while a "message" line holds its content at the top level.
void decode_opencode(const json& line, const LineContext& at, Decoded& out) {
    const json* part = member(line, "part");
    if (field_is(line, "type", "text")) {
        if (std::optional<std::string> text = string_field(part, "text"))
            out.emplace_back(at.message(*text, StreamPhase::Final, StreamRole::Assistant, StreamKind::Message));
    }
    if (field_is(line, "type", "tool_use")) {
        if (std::optional<std::string> output = string_field(part, "output"))
            out.emplace_back(at.message(*output, StreamPhase::Final, StreamRole::Tool, StreamKind::ToolOutput));
    }
    std::optional<std::string> content = string_field(line, "content");
    if (field_is(line, "type", "message") && content) {
        // A line with no role is taken as the assistant's.
        const StreamRole role = field_is(line, "role", "system") ? StreamRole::System : StreamRole::Assistant;
        out.emplace_back(at.message(*content, StreamPhase::Final, role, StreamKind::Message));
    }
}

// `event` names the line when it is a string, and `type` is read only otherwise. A line with event
// "message" and type "result" is thus read as a message.
void decode_cursor(const json& line, const LineContext& at, Decoded& out) {
    std::optional<std::string> name = string_field(line, "event");
    if (!name) name = string_field(line, "type");
    if (name == "message") {
        if (std::optional<std::string> text = string_field(line, "text"))
            out.emplace_back(at.message(*text, StreamPhase::Delta, StreamRole::Assistant, StreamKind::Message));
    } else if (name == "result") {
        if (std::optional<std::string> result = string_field(line, "result"))
            out.emplace_back(at.message(*result, StreamPhase::Final, StreamRole::Assistant, StreamKind::Message));
    }
}

// Dispatches on `type`; a line without a string type, or with one not named here, adds nothing.
void decode_pi(const json& line, const LineContext& at, Decoded& out) {
    const std::optional<std::string> type = string_field(line, "type");
    if (!type) return;
    if (*type == "message_update") {
        pi_update(line, at, out);
    } else if (*type == "turn_end") {
        pi_turn_end(line, at, out);
    } else if (*type == "tool_execution_start") {
        std::optional<std::string> id = string_field(line, "toolCallId");
        std::optional<std::string> name = string_field(line, "toolName");
        const json* args = member(line, "args");
        // A call needs both id and name to be reported, while missing arguments become JSON null.
        if (id && name) out.emplace_back(events::ToolUse{*id, *name, args ? *args : json(nullptr)});
    } else if (*type == "tool_execution_end") {
        std::optional<std::string> id = string_field(line, "toolCallId");
        const json* result = member(line, "result");
        const json* is_error = member(line, "isError");
        if (id) {
            // Only the id is required, since it ties the result to its ToolUse; a missing result
            // becomes JSON null.
            out.emplace_back(events::ToolResult{.call_id = *id, .output = result ? *result : json(nullptr),
                                                .is_error = is_error && is_error->is_boolean() && is_error->get<bool>()});
        }
    } else if (*type == "compaction_end") {
        out.emplace_back(at.message(pi_compaction_text(line), StreamPhase::Final, StreamRole::System, StreamKind::Status));
    } else if (*type == "auto_retry_start" || *type == "auto_retry_end" || *type == "extension_error") {
        std::optional<std::string> text = string_field(line, "errorMessage");
        if (!text) text = string_field(line, "error");
        // Without either error text the status names the event itself, such as "pi
        // auto_retry_start".
        out.emplace_back(at.message(text.value_or("pi " + *type), StreamPhase::Final, StreamRole::System,
                                    StreamKind::Status));
    }
}

}  // namespace plumewise::agents::sdk::dialects
