/*
 * Defines what a valid hook id is, how an entry in a settings file is recognised as the program's
 * own, and what JSON a new entry gets. Recognition by command rests on finding the id as a whole
 * word, which is why a command must carry its id before it is accepted.
 */
#include "plumewise/agents/sdk/hooks/hook_identity.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "plumewise/agents/sdk/hooks/session_hook_error.hpp"

namespace plumewise::agents::sdk::hooks {

namespace {

// Serves both as the alphabet of ids and as the test for word boundaries; the two must agree for
// whole-word matches to work.
bool is_id_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

void validate_hook_id(std::string_view id) {
    if (id.empty() || !std::ranges::all_of(id, is_id_character)) throw SessionHookError::invalid_hook_id(id);
}

void hook_id_for_agent(const HookCommand& hook) {
    validate_hook_id(hook.id);
    bool found = contains_whole_word(hook.command, hook.id);
    // The program itself never counts: the id must reach it as an argument.
    if (found && hook.argv) {
        // The size check comes first because `begin() + 1` is invalid on an empty list. The id
        // must be an argument of its own: `--hook=my-id` passes the word test above but not this
        // one.
        found = hook.argv->size() > 1 &&
                std::ranges::find(hook.argv->begin() + 1, hook.argv->end(), hook.id) != hook.argv->end();
    }
    if (!found) throw SessionHookError::command_lacks_id(hook.id, hook.command);
}

bool contains_whole_word(std::string_view text, std::string_view word) {
    if (word.empty()) return false;
    // Resuming after the whole match loses nothing for a valid id: an overlapping match would have
    // an id character before it and be refused anyway. `my-id` is not found in `run my-id-2`, as
    // `-` follows it.
    for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + word.size())) {
        const std::size_t end = at + word.size();
        const bool open_before = at == 0 || !is_id_character(text[at - 1]);
        const bool open_after = end == text.size() || !is_id_character(text[end]);
        if (open_before && open_after) return true;
    }
    return false;
}

bool is_ours(const PlainJson& entry, HookIdentity identity, std::string_view id) {
    if (identity == HookIdentity::NotApplicable || !entry.is_object()) return false;
    const char* member = identity == HookIdentity::ByName ? "name" : "command";
    const auto found = entry.find(member);
    // `get_ref` throws on another type, so a foreign entry with an odd value is ruled out here.
    if (found == entry.end() || !found->is_string()) return false;
    const std::string& text = found->get_ref<const std::string&>();
    return identity == HookIdentity::ByName ? text == id : contains_whole_word(text, id);
}

PlainJson hook_command_json(const SessionHookSpec& row, const HookCommand& hook) {
    PlainJson object = PlainJson::object();
    if (row.shape == HookShape::Grouped) object["type"] = "command";
    object["command"] = hook.command;
    if (row.timeout) object["timeout"] = *row.timeout;
    // `is_ours` looks for this member in such rows; without it the entry would not be recognised
    // later.
    if (row.hook_identity == HookIdentity::ByName) object["name"] = hook.id;
    return object;
}

PlainJson grouped_hook_entry_json(const SessionHookSpec& row, const HookCommand& hook) {
    PlainJson group = PlainJson::object();
    group["matcher"] = std::string(row.matcher.value_or(""));
    group["hooks"] = PlainJson::array({hook_command_json(row, hook)});
    return group;
}

}  // namespace plumewise::agents::sdk::hooks
