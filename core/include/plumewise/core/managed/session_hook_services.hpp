#pragma once

// The session-start hook services managed mode uses. The agent adapters, which sit above the
// core, hand them in.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plumewise::core::managed {

/// One agent that can run a command when a session starts.
struct SessionHookAgent {
    std::string key;
    std::string hook_id;  ///< this program's hook of the agent
    bool installable = false;  ///< managed mode may install its hook
    std::optional<std::string> approval_notice;  ///< shown after the hook was added or changed
};

struct SessionHookServices {
    std::vector<SessionHookAgent> agents;  ///< in table order
    /// Installs this program's user-level hook for the agent; gives whether content was written
    /// (new or replaced), false when it was already in place. Throws std::exception with the
    /// text to show.
    std::function<bool(const std::filesystem::path& home, std::string_view key, const std::filesystem::path& program)>
        install;
    /// Removes this program's user-level hook of the agent, if any, and gives whether one was
    /// there; throws like `install`.
    std::function<bool(const std::filesystem::path& home, std::string_view key)> remove;
};

}  // namespace plumewise::core::managed
