/*
 * Connects the managed mode to the agents' session hooks: it derives a fixed hook id and a command
 * line for an agent key, checks the user-level settings for that hook and produces the text of an
 * admin-level entry. The id links these steps, since the command carries it and both the check and
 * the removal search for it. The last function packs all this into a table of agents and two
 * callbacks, which the managed core can use without knowing any settings format.
 */
#include "plumewise/agents/sdk/hooks/managed_hooks.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include <nlohmann/json.hpp>

#include "plumewise/agents/sdk/hooks/admin_hooks.hpp"
#include "plumewise/agents/sdk/hooks/cmd_quote.hpp"
#include "plumewise/agents/sdk/hooks/pi_extension.hpp"
#include "plumewise/agents/sdk/hooks/session_hook_error.hpp"
#include "plumewise/agents/sdk/hooks/session_hooks.hpp"
#include "plumewise/agents/sdk/hooks/settings_json.hpp"

namespace plumewise::agents::sdk::hooks {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 4> kInstallable = {"claude", "codex", "cursor", "pi"};

// Characters a POSIX shell takes literally within an argument. Blanks, `$`, `*` and `~` are among
// those missing, so an argument with one of them gets quoted.
bool plain_shell_character(char c) {
    const bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    return alphanumeric || std::string_view("/._-+,:@%=").find(c) != std::string_view::npos;
}

}  // namespace

std::vector<std::string_view> installable_hook_agents() {
    std::vector<std::string_view> keys;
    for (const std::string_view key : kInstallable) {
        // A listed key without a row in the hook table is passed over, so callers can look up the
        // row of each key they receive.
        if (find_session_hook_row(key) != nullptr) keys.push_back(key);
    }
    return keys;
}

// Must give the same id each time, as removal rebuilds it from the key: `pi` always gives
// `plumewise-managed-pi`.
std::string session_hook_id(std::string_view key) { return "plumewise-managed-" + std::string(key); }

std::string posix_shell_argument(std::string_view argument) {
    if (!argument.empty() && std::all_of(argument.begin(), argument.end(), plain_shell_character)) {
        return std::string(argument);
    }
    std::string quoted = "'";
    // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
    // one and opens it again: `it's` becomes `'it'\''s'`. An empty argument ends up as `''`.
    for (const char c : argument) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

SessionHookCommand session_hook_command(const fs::path& program, std::string_view key, foundation::platform::Platform platform) {
    SessionHookCommand hook{.id = session_hook_id(key), .argv = {}, .command = {}};
    // The id stands as an argument of its own, as `hook_id_for_agent` demands.
    hook.argv = {program.string(), "managed", "apply", "--hook", hook.id};
    for (const std::string& argument : hook.argv) {
        // The text is built from the same list as `argv`, so the two cannot differ. For a POSIX
        // shell, `/opt/my app/run` and the key `pi` give `'/opt/my app/run' managed apply --hook
        // plumewise-managed-pi`.
        if (!hook.command.empty()) hook.command += ' ';
        hook.command += platform == foundation::platform::Platform::Windows ? quote_cmd_argument(argument)
                                                                 : posix_shell_argument(argument);
    }
    return hook;
}

bool session_hook_present_at_user_level(const fs::path& home, std::string_view agent, std::string_view id) {
    const SessionHookSpec& row = session_hook_row_or_error(agent);
    // Checked before the id helps to form a file path. Unlike the admin-level check, this function
    // catches nothing, so an invalid id reaches the caller as an exception.
    validate_hook_id(id);
    const fs::path settings = home / fs::path(std::string(row.user_settings));
    // Such an agent has no list of hooks to search; a generated file stands for the hook, and its
    // marker line shows that it belongs to this id.
    if (row.shape == HookShape::ExtensionFile) {
        const std::optional<std::string> text = read_settings_text(pi_extension_file_path(settings, id));
        return text && has_generated_marker_line(*text, id);
    }
    const std::optional<std::string> text = read_settings_text(settings);
    return text && settings_contain_hook(parse_settings_object(*text, settings), row, id, settings);
}

std::string admin_hook_entry_text(const SessionHookSpec& row, const HookCommand& hook) {
    if (row.admin_format == AdminFormat::Toml) return admin_toml_entry(row, hook);
    PlainJson root = PlainJson::object();
    if (row.shape == HookShape::Flat) root["version"] = 1;
    const PlainJson entry = row.shape == HookShape::Grouped ? grouped_hook_entry_json(row, hook)
                                                            : hook_command_json(row, hook);
    // `[]` creates the missing `hooks` object on the way. A flat row gives `{"version": 1,
    // "hooks": {"<event>": [entry]}}`, a grouped one the same without `version`.
    root["hooks"][std::string(row.event)] = PlainJson::array({entry});
    return serialize_settings_json(root);
}

core::managed::SessionHookServices managed_session_hook_services() {
    core::managed::SessionHookServices services;
    const std::vector<std::string_view> installable = installable_hook_agents();
    for (const std::string_view key : session_hook_agent_keys()) {
        const std::optional<std::string_view> notice = session_hook_row_or_error(key).approval_notice;
        services.agents.push_back(
            {.key = std::string(key),
             .hook_id = session_hook_id(key),
             .installable = std::find(installable.begin(), installable.end(), key) != installable.end(),
             .approval_notice = notice ? std::optional<std::string>(*notice) : std::nullopt});
    }
    // Captures nothing, so the callback stays valid after this function and its local lists are
    // gone.
    services.install = [](const fs::path& home, std::string_view key, const fs::path& program) {
        const HookOutcome outcome = install_session_hook(home, key, session_hook_command(program, key).hook());
        // True only if the settings were changed; a hook that was already up to date gives false.
        return outcome == HookOutcome::Added || outcome == HookOutcome::Updated;
    };
    services.remove = [](const fs::path& home, std::string_view key) {
        return remove_session_hook(home, key, session_hook_id(key)) == HookOutcome::Removed;
    };
    return services;
}

}  // namespace plumewise::agents::sdk::hooks
