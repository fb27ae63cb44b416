/*
 * Turns one line of Codex's JSON stream into agent events appended to a Decoded list. decode_codex
 * picks a handler by the line's "type": completed items become messages, tool uses and tool
 * results, while turn ends and errors become Terminal events. The older "action" and "output"
 * lines are mapped to the same tool events. Missing or unfit members mostly mean that an event is
 * left out, not that an error is raised. No state is kept between lines, so a tool use and its
 * result are tied together only by the id computed from the line.
 */
#include <array>

#include "dialect_decoders.hpp"

namespace plumewise::agents::sdk::dialects {

namespace {

using events::StreamKind;
using events::StreamPhase;
using events::StreamRole;
using events::TerminalOutcome;
using nlohmann::json;

void item_text(const json* item, const LineContext& at, Decoded& out) {
    if (std::optional<std::string> text = string_field(item, "text"))
        out.emplace_back(at.message(*text, StreamPhase::Final, StreamRole::Assistant, StreamKind::Message));
}

bool command_failed(const json& item) {
    const json* exit_code = member(item, "exit_code");
    // An integer exit code settles the matter and the status text is not read. Exit code 0 with
    // status "failed" is no failure; exit code 2 with status "completed" is one.
    if (exit_code && exit_code->is_number_integer()) return *exit_code != 0;
    constexpr std::array<std::string_view, 4> failures = {"failed", "error", "cancelled", "canceled"};
    std::optional<std::string> status = string_field(item, "status");
    // Without a usable exit code, a missing or unlisted status counts as success.
    return status && std::find(failures.begin(), failures.end(), *status) != failures.end();
}

void command_execution(const json& item, const LineContext& at, Decoded& out) {
    // The id is computed once and put into both events, so the result can be matched to its tool
    // use.
    const std::string id = codex_item_id(item, at.seq);
    if (std::optional<std::string> command = string_field(item, "command"))
        out.emplace_back(events::ToolUse{id, "shell", json{{"command", *command}}});
    std::optional<std::string> output = string_field(item, "aggregated_output");
    // Blank output gives no ToolResult, whatever the exit code, so a consumer may see a tool use
    // without a result.
    if (output && is_non_blank(*output))
        out.emplace_back(events::ToolResult{.call_id = id, .output = json(*output), .is_error = command_failed(item)});
}

void item_completed(const json& line, const LineContext& at, Decoded& out) {
    const json* item = member(line, "item");
    if (!item) return;
    // A missing type matches none of the names below and falls through to the last branch, which
    // emits the item's text if it has one.
    const std::optional<std::string> type = string_field(item, "type");
    if (type == "agent_message") {
        item_text(item, at, out);
    } else if (type == "reasoning") {
        std::optional<std::string> text = string_field(item, "text");
        // The summary is read only when there is no text; if both are strings, the text wins.
        if (!text) text = string_field(item, "summary");
        if (text) out.emplace_back(at.message(*text, StreamPhase::Final, StreamRole::Assistant, StreamKind::Reasoning));
    } else if (type == "command_execution") {
        command_execution(*item, at, out);
    } else if (type == "file_change") {
        const json* changes = member(item, "changes");
        // An empty list of changes is dropped, so no tool use without content is emitted.
        if (changes && changes->is_array() && !changes->empty())
            out.emplace_back(events::ToolUse{codex_item_id(*item, at.seq), "file_change", json{{"changes", *changes}}});
    } else {
        item_text(item, at, out);
    }
}

// Emits the text as a system status message and then an error Terminal that carries the same text.
// Without a text the Terminal is still sent, so a consumer waiting for the end is not left
// hanging.
void failure(std::optional<std::string> text, std::string reason, const LineContext& at, Decoded& out) {
    if (text) out.emplace_back(at.message(*text, StreamPhase::Final, StreamRole::System, StreamKind::Status));
    out.emplace_back(events::Terminal{.outcome = TerminalOutcome::Error, .reason = std::move(reason), .message = text});
}

void message(const json& line, const LineContext& at, Decoded& out) {
    std::optional<std::string> content = string_field(line, "content");
    if (!content) return;
    const std::optional<std::string> role = string_field(line, "role");
    // Only "system" and "user" are told apart; a missing or other role is taken as the assistant.
    if (role == "system") out.emplace_back(at.message(*content, StreamPhase::Final, StreamRole::System, StreamKind::Status));
    else if (role == "user") out.emplace_back(at.message(*content, StreamPhase::Final, StreamRole::User, StreamKind::Message));
    else out.emplace_back(at.message(*content, StreamPhase::Final, StreamRole::Assistant, StreamKind::Message));
}

// The older event format: an "action" and its "output" share an id only through their members.
void legacy_action(const json& line, Decoded& out) {
    std::optional<std::string> command = string_field(line, "command");
    if (!command) return;
    std::optional<std::string> action = string_field(line, "action");
    // The name serves twice, as the tool's name and as input to the call id. A missing or blank
    // action becomes "action", so neither is ever blank.
    const std::string name = action && is_non_blank(*action) ? *action : "action";
    out.emplace_back(events::ToolUse{codex_call_id(line, name), name, json{{"command", *command}}});
}

void legacy_output(const json& line, Decoded& out) {
    const std::string stdout_text = string_field(line, "stdout").value_or("");
    const std::string stderr_text = string_field(line, "stderr").value_or("");
    // Nothing is emitted when both streams are blank. If only one has text, the result still holds
    // both keys, the other with whatever blank text it had.
    if (!is_non_blank(stdout_text) && !is_non_blank(stderr_text)) return;
    out.emplace_back(events::ToolResult{.call_id = codex_call_id(line, "shell"),
                                        .output = json{{"stdout", stdout_text}, {"stderr", stderr_text}},
                                        .is_error = is_non_blank(stderr_text)});
}

}  // namespace

void decode_codex(const json& line, const LineContext& at, Decoded& out) {
    const std::optional<std::string> type = string_field(line, "type");
    // The three "started" types need their own branch, which emits nothing. Without it they would
    // reach the last branch, and an item.started line holding text would be sent as a final
    // message before the item is complete. Lines of an unknown or missing type do take that last
    // branch and yield their item's text, if any.
    if (type == "item.completed") item_completed(line, at, out);
    else if (type == "error") failure(string_field(line, "message"), "error", at, out);
    else if (type == "turn.failed") failure(string_field(member(line, "error"), "message"), "turn.failed", at, out);
    else if (type == "turn.completed")
        out.emplace_back(events::Terminal{.outcome = TerminalOutcome::Success, .reason = "turn.completed"});
    else if (type == "thread.started" || type == "turn.started" || type == "item.started") return;
    else if (type == "message") message(line, at, out);
    else if (type == "action") legacy_action(line, out);
    else if (type == "output") legacy_output(line, out);
    else item_text(member(line, "item"), at, out);
}

}  // namespace plumewise::agents::sdk::dialects
