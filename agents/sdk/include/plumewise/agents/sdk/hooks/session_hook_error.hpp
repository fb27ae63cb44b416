#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace plumewise::agents::sdk::hooks {

/// A refusal or failure of the session-hook operations; `what()` is its display text. Every
/// refusal leaves the settings file as it was.
class SessionHookError : public std::runtime_error {
public:
    enum class Kind {
        UnsupportedAgent,
        InvalidHookId,
        CommandLacksId,
        NeedsArgv,
        InvalidJson,
        InvalidToml,
        UnexpectedValue,
        HooksInSecondFile,
        ForeignFile,
        DanglingSymlink,
        Filesystem,
    };

    static SessionHookError unsupported_agent(std::string_view key);
    static SessionHookError invalid_hook_id(std::string_view id);
    static SessionHookError command_lacks_id(std::string_view id, std::string_view command);
    static SessionHookError needs_argv(std::string_view id);
    static SessionHookError invalid_json(const std::filesystem::path& path, std::string_view error);
    static SessionHookError invalid_toml(const std::filesystem::path& path, std::string_view error);
    /// `location`: "the top level", "version", "hooks", "hooks.SessionStart[0].hooks"...;
    /// `expected`: "an object", "an array", "1".
    static SessionHookError unexpected_value(const std::filesystem::path& path, std::string_view location,
                                             std::string_view expected);
    static SessionHookError hooks_in_second_file(const std::filesystem::path& path);
    static SessionHookError foreign_file(const std::filesystem::path& path);
    static SessionHookError dangling_symlink(const std::filesystem::path& path);
    /// `error`: the system's text.
    static SessionHookError filesystem(std::string_view error);

    Kind kind() const noexcept { return kind_; }

private:
    SessionHookError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind_;
};

/// The text managed mode shows for a failed hook change.
inline std::string fmt_hook_install_error(const SessionHookError& error) { return error.what(); }

}  // namespace plumewise::agents::sdk::hooks
