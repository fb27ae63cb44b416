#pragma once

// The hook that managed mode installs, and how the program tells its own entries in another
// program's settings file from those of other tools.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "plumewise/agents/sdk/hooks/session_hook_table.hpp"

namespace plumewise::agents::sdk::hooks {

/// Settings files are other programs' files: members the program does not touch keep their
/// order and values, so objects keep their members in order.
using PlainJson = nlohmann::ordered_json;

/// One hook to install.
struct HookCommand {
    std::string id;
    std::string command;  ///< the full command line
    std::optional<std::vector<std::string>> argv;  ///< the program, then its arguments
};

/// Throws SessionHookError InvalidHookId unless `id` is non-empty ASCII letters, digits, "-" and "_".
void validate_hook_id(std::string_view id);

/// Checks the id, and that the command holds it as a whole word and, when `argv` is given, that
/// an argument after the program equals it. Throws SessionHookError InvalidHookId, CommandLacksId.
void hook_id_for_agent(const HookCommand& hook);

/// Whether `word` occurs in `text` with no id character (letter, digit, "-", "_") right before
/// or after it: "--hook team-a" holds team-a, "--hook team-ab" and "--hook my-team-a" do not.
bool contains_whole_word(std::string_view text, std::string_view word);

/// Whether `entry` is an object of this program for `id`: by its `name`, or by its `command`
/// holding the id as a whole word.
bool is_ours(const PlainJson& entry, HookIdentity identity, std::string_view id);

/// The hook object: `type` (grouped rows only), `command`, `timeout` (rows with one), `name`
/// (rows that recognise entries by name).
PlainJson hook_command_json(const SessionHookSpec& row, const HookCommand& hook);

/// A group of a grouped row: `matcher`, then `hooks` holding the one hook object.
PlainJson grouped_hook_entry_json(const SessionHookSpec& row, const HookCommand& hook);

}  // namespace plumewise::agents::sdk::hooks
