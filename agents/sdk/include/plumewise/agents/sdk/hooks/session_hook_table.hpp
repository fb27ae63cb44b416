#pragma once

// The agents that can run a command of this program when a session starts, each with its own
// settings file, entry shape and administrator-level file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "plumewise/foundation/platform/platform_dirs.hpp"

namespace plumewise::agents::sdk::hooks {

/// How a settings file holds the hook.
enum class HookShape {
    Grouped,        ///< the event list holds groups, each a `matcher` and an inner `hooks` array
    Flat,           ///< the event list holds hook objects; the file carries `version`
    ExtensionFile,  ///< one generated file per hook id in a folder
};

/// How the program's own entries are told from other tools'.
enum class HookIdentity : std::uint8_t { ByName = 0, ByCommandWord = 1, NotApplicable = 2 };

/// How the hook command prints its notice for the agent.
enum class NoticeFormat : std::uint8_t { SystemMessage = 0, AdditionalContext = 1, PlainText = 2 };

enum class AdminFormat { Json, Toml, None };

/// The administrator-level settings file on each platform, as the platform writes paths.
struct AdminPaths {
    std::optional<std::string_view> linux_path;
    std::optional<std::string_view> macos_path;
    std::optional<std::string_view> windows_path;
};

/// One row of the session-hook table.
struct SessionHookSpec {
    HookShape shape;
    std::optional<std::string_view> matcher;
    std::optional<int> timeout;  ///< seconds
    AdminPaths admin_paths;
    AdminFormat admin_format;
    std::string_view key;
    std::string_view user_settings;  ///< home-relative; for ExtensionFile the folder of the files
    std::string_view event;          ///< the member of `hooks` that lists session-start hooks
    std::optional<std::string_view> approval_notice;  ///< shown after the hook was added or changed
    std::optional<std::string_view> extra_config;     ///< home-relative file that must not define hooks too
    HookIdentity hook_identity;
    NoticeFormat notice_format;
};

/// claude, gemini, codex, cursor, pi.
std::span<const std::string_view> session_hook_agent_keys();

/// The row of `key` (exact match), none for an agent without a session-start hook.
const SessionHookSpec* find_session_hook_row(std::string_view key);

/// The row of `key`; throws SessionHookError UnsupportedAgent.
const SessionHookSpec& session_hook_row_or_error(std::string_view key);

/// Where administrator-level files are looked up: the platform's column of the table and, for
/// tests only, a folder that stands in for the file system's root.
struct AdminFiles {
    foundation::platform::Platform platform = foundation::platform::Platform::Linux;
    std::filesystem::path root;  ///< empty: the real system folders

    /// The running platform's real files.
    static AdminFiles current();
};

/// The row's administrator-level file on the chosen platform; none for keys without a row and
/// for rows without such a file.
std::optional<std::filesystem::path> session_hook_admin_settings_path(std::string_view key,
                                                                      const AdminFiles& admin = AdminFiles::current());

}  // namespace plumewise::agents::sdk::hooks
