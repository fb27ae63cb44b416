/*
 * Installs and removes one session-start hook in an agent's settings below a home folder. Both
 * entry points find the agent's row first, then either handle a generated extension file or edit a
 * list inside a JSON settings file. For JSON, the document is read, checked and changed in memory,
 * and written back whole at the end, so a refusal on the way leaves the file as it was. An
 * Unchanged outcome means nothing was written or deleted.
 */
#include "plumewise/agents/sdk/hooks/session_hooks.hpp"

#include <algorithm>
#include <system_error>
#include <nlohmann/json.hpp>

#include "hook_list_edit.hpp"
#include "plumewise/agents/sdk/hooks/pi_extension.hpp"
#include "plumewise/agents/sdk/hooks/session_hook_error.hpp"
#include "plumewise/agents/sdk/hooks/settings_json.hpp"
#include "plumewise/core/toml/error.hpp"
#include "plumewise/core/toml/parse.hpp"
#include "plumewise/core/toml/tree.hpp"
#include "plumewise/foundation/files/read_file.hpp"

namespace plumewise::agents::sdk::hooks {

namespace fs = std::filesystem;

namespace {

// Two files defining hooks would run the command twice, or confuse the agent about which wins;
// a `hooks` table holding only the agent's own `state` is no definition.
void refuse_hooks_in_second_file(const fs::path& file) {
    std::optional<std::string> text;
    try {
        text = foundation::files::read_file_if_exists(file);
    } catch (const fs::filesystem_error& error) {
        throw SessionHookError::filesystem(describe_file_error(error));
    }
    if (!text) return;
    core::toml::Table document;
    try {
        document = core::toml::to_model(core::toml::parse_toml(*text));
    } catch (const core::ServiceError& error) {
        // Only a failure to read TOML is reported as a bad file; other kinds pass through
        // unchanged.
        if (error.kind() != core::ServiceError::Kind::TomlRead) throw;
        throw SessionHookError::invalid_toml(file, error.what());
    }
    const core::toml::Value* hooks = document.find("hooks");
    if (hooks == nullptr) return;
    const auto* table = hooks->get_if<core::toml::Table>();
    const auto defines = [](const core::toml::Table::Entry& entry) { return entry.key != "state"; };
    // A `hooks` value that is not a table is refused as well. An empty table passes, as does one
    // holding just `state`, while `state` plus any other key is refused.
    if (table == nullptr || std::ranges::any_of(*table, defines)) throw SessionHookError::hooks_in_second_file(file);
}

// Whether anything stands at `path`; a link to nothing counts as nothing.
bool file_exists(const fs::path& path) {
    std::error_code error;
    const bool exists = fs::exists(path, error);
    return exists || static_cast<bool>(error);  // an unreadable place is for the reader to report
}

// Call this only after event_list returned null: that shows the event has no list yet, so the
// assignment below overwrites nothing. The result refers into `root` and lasts only as long as
// that tree does.
PlainJson& new_event_list(PlainJson& root, const SessionHookSpec& row) {
    if (!root.contains("hooks")) root["hooks"] = PlainJson::object();
    PlainJson& list = root["hooks"][std::string(row.event)];
    list = PlainJson::array();
    return list;
}

// `root` must not have a `version` yet, because the copy loop would overwrite the 1 set here.
PlainJson with_version_first(const PlainJson& root) {
    PlainJson versioned = PlainJson::object();
    versioned["version"] = 1;
    for (const auto& [key, value] : root.items()) versioned[key] = value;
    return versioned;
}

HookOutcome install_extension(const fs::path& home, const SessionHookSpec& row, const HookCommand& hook,
                              const BeforeRename& before_rename) {
    if (!hook.argv || hook.argv->empty()) throw SessionHookError::needs_argv(hook.id);
    const fs::path path = pi_extension_file_path(home / row.user_settings, hook.id);
    const std::string content = pi_extension_content(hook.id, *hook.argv);
    const std::optional<std::string> existing = read_settings_text(path);
    // The first line, which includes the hook id, is the proof of ownership. It is tested before
    // the content, so a file made by someone else is never overwritten.
    if (existing && !has_generated_marker_line(*existing, hook.id)) throw SessionHookError::foreign_file(path);
    // An absent file never equals the content, so it goes on to be written and counts as Added.
    if (existing == content) return HookOutcome::Unchanged;
    write_settings_file(path, content, before_rename);
    return existing ? HookOutcome::Updated : HookOutcome::Added;
}

HookOutcome remove_extension(const fs::path& home, const SessionHookSpec& row, std::string_view id) {
    const fs::path path = pi_extension_file_path(home / row.user_settings, id);
    // Also ends the work for a link to nothing, which read_settings_text would report as an error.
    if (!file_exists(path)) return HookOutcome::Unchanged;
    const std::optional<std::string> existing = read_settings_text(path);
    // A file without our marker stays in place and is no error here, unlike on install, which
    // throws for it.
    if (!existing || !has_generated_marker_line(*existing, id)) return HookOutcome::Unchanged;
    std::error_code error;
    fs::remove(path, error);
    // A file that vanished after the read sets no error, so it still counts as Removed.
    if (error) throw SessionHookError::filesystem(error.message() + ": " + path.string());
    return HookOutcome::Removed;
}

}  // namespace

HookOutcome install_session_hook(const fs::path& home, std::string_view agent, const HookCommand& hook,
                                 const BeforeRename& before_rename) {
    const SessionHookSpec& row = session_hook_row_or_error(agent);
    // Called for its checks alone; the result is not used.
    hook_id_for_agent(hook);
    if (row.extra_config) refuse_hooks_in_second_file(home / *row.extra_config);
    if (row.shape == HookShape::ExtensionFile) return install_extension(home, row, hook, before_rename);

    const fs::path path = home / row.user_settings;
    PlainJson root = read_settings_object(path);
    // Besides finding the list, this rejects unexpected shapes before any edit relies on them.
    PlainJson* list = event_list(root, row, path);
    if (list == nullptr) list = &new_event_list(root, row);
    const ListEdit edit = settle_own_entries(*list, row, hook);
    if (edit == ListEdit::Unchanged) return HookOutcome::Unchanged;
    // Only NoneFound appends a new entry. The other remaining results mean that settle_own_entries
    // already changed the list in place, which is reported as Updated.
    if (edit == ListEdit::NoneFound) {
        list->push_back(row.shape == HookShape::Grouped ? grouped_hook_entry_json(row, hook)
                                                         : hook_command_json(row, hook));
    }
    // Has to come after the append: assigning a new tree to `root` leaves `list` pointing at
    // nothing.
    if (row.shape == HookShape::Flat && !root.contains("version")) root = with_version_first(root);
    write_settings_json(path, root, before_rename);
    return edit == ListEdit::NoneFound ? HookOutcome::Added : HookOutcome::Updated;
}

HookOutcome remove_session_hook(const fs::path& home, std::string_view agent, std::string_view id,
                                const BeforeRename& before_rename) {
    const SessionHookSpec& row = session_hook_row_or_error(agent);
    validate_hook_id(id);
    if (row.shape == HookShape::ExtensionFile) return remove_extension(home, row, id);

    const fs::path path = home / row.user_settings;
    // Removing from a missing file, or through a link to nothing, is a quiet no-op; the latter
    // would throw in read_settings_object.
    if (!file_exists(path)) return HookOutcome::Unchanged;
    PlainJson root = read_settings_object(path);
    PlainJson* list = event_list(root, row, path);
    if (list == nullptr || !remove_own_entries(*list, row, id)) return HookOutcome::Unchanged;
    // Containers emptied by the removal go too: `{"hooks":{"SessionStart":[]}}` becomes `{}`.
    // Another event under `hooks` keeps that object, and a `version` key stays.
    if (list->empty()) {
        PlainJson& hooks = root["hooks"];
        hooks.erase(std::string(row.event));
        if (hooks.empty()) root.erase("hooks");
    }
    write_settings_json(path, root, before_rename);
    return HookOutcome::Removed;
}

}  // namespace plumewise::agents::sdk::hooks
