#pragma once

// The session-start hook that managed mode installs: which agents get one, its id and command
// line, whether it is in place, and the entry an administrator adds for every user.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/agents/sdk/hooks/hook_identity.hpp"
#include "plumewise/agents/sdk/hooks/session_hook_table.hpp"
#include "plumewise/core/managed/session_hook_services.hpp"
#include "plumewise/foundation/platform/platform_dirs.hpp"

namespace plumewise::agents::sdk::hooks {

/// claude, codex, cursor, pi: each only when the session-hook table has its row.
std::vector<std::string_view> installable_hook_agents();

/// "plumewise-managed-<key>".
std::string session_hook_id(std::string_view key);

struct SessionHookCommand {
    std::string id;
    std::vector<std::string> argv;  ///< program, "managed", "apply", "--hook", id
    std::string command;            ///< argv quoted for the platform's shell, joined with blanks

    HookCommand hook() const { return {.id = id, .command = command, .argv = argv}; }
};

/// The agents run the command through a POSIX shell on Linux and macOS and through the command
/// interpreter on Windows, so each argument is quoted for that shell.
SessionHookCommand session_hook_command(const std::filesystem::path& program, std::string_view key,
                                        foundation::platform::Platform platform = foundation::platform::EnvironmentSnapshot::current().platform);

/// `argument` unchanged when it holds only letters, digits and /._-+,:@%=; otherwise in single
/// quotes, an inner quote written '\''.
std::string posix_shell_argument(std::string_view argument);

/// Whether the user-level settings below `home` hold the hook `id` of `agent` (for pi: its
/// generated extension file); a missing file is not. Throws SessionHookError for an unknown
/// agent, an invalid id or a file that can't be read or parsed.
bool session_hook_present_at_user_level(const std::filesystem::path& home, std::string_view agent, std::string_view id);

/// The entry an administrator merges into the row's JSON file (cursor's with `version` first),
/// or adds to its TOML file.
std::string admin_hook_entry_text(const SessionHookSpec& row, const HookCommand& hook);

/// The session-hook table and the hook install and removal in the form managed mode calls them.
core::managed::SessionHookServices managed_session_hook_services();

}  // namespace plumewise::agents::sdk::hooks
