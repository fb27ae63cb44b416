#pragma once

// Installing, updating and removing the program's session-start hook in an agent's user-level
// settings: only the program's own entries change, other tools' stay as they were.

#include <filesystem>
#include <string_view>

#include "plumewise/agents/sdk/hooks/hook_identity.hpp"
#include "plumewise/agents/sdk/hooks/settings_writer.hpp"

namespace plumewise::agents::sdk::hooks {

enum class HookOutcome { Added = 0, Updated = 1, Removed = 2, Unchanged = 3 };

/// Adds the hook for `agent` below `home`, brings an earlier own entry up to date (dropping
/// further copies), or leaves the file alone when it already holds exactly this hook. Unchanged
/// never rewrites. Throws SessionHookError; every refusal leaves the files as they were.
/// `before_rename`: see write_config_atomically.
HookOutcome install_session_hook(const std::filesystem::path& home, std::string_view agent, const HookCommand& hook,
                                 const BeforeRename& before_rename = {});

/// Removes every own entry of `id` (for pi its generated file), dropping a group, the event list
/// and `hooks` once they are empty. Removed, or Unchanged when there was none. Throws SessionHookError.
HookOutcome remove_session_hook(const std::filesystem::path& home, std::string_view agent, std::string_view id,
                                const BeforeRename& before_rename = {});

}  // namespace plumewise::agents::sdk::hooks
