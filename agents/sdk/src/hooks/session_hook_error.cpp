/*
 * Builds the errors thrown while hooks are installed, removed or read, pairing a kind that code
 * can test with a finished sentence for the user. The factories only return the error, so the
 * caller writes the `throw`. String arguments are copied into the message, so views of temporary
 * text may be passed.
 */
#include "plumewise/agents/sdk/hooks/session_hook_error.hpp"

namespace plumewise::agents::sdk::hooks {

namespace fs = std::filesystem;
using Kind = SessionHookError::Kind;

SessionHookError SessionHookError::unsupported_agent(std::string_view key) {
    return {Kind::UnsupportedAgent, "agent " + std::string(key) + " has no supported session-start hook"};
}

// The id is echoed as given; an empty one reads `invalid hook id : use ASCII letters, ...`.
SessionHookError SessionHookError::invalid_hook_id(std::string_view id) {
    return {Kind::InvalidHookId, "invalid hook id " + std::string(id) + ": use ASCII letters, digits, '-' and '_' only"};
}

SessionHookError SessionHookError::command_lacks_id(std::string_view id, std::string_view command) {
    return {Kind::CommandLacksId, "hook command " + std::string(command) + " does not contain the hook id " +
                                      std::string(id) + " as a whole word"};
}

SessionHookError SessionHookError::needs_argv(std::string_view id) {
    return {Kind::NeedsArgv,
            "hook " + std::string(id) + " needs a program and arguments for this agent, not only a command"};
}

SessionHookError SessionHookError::invalid_json(const fs::path& path, std::string_view error) {
    return {Kind::InvalidJson,
            "settings file is not valid JSON, refusing to modify " + path.string() + ": " + std::string(error)};
}

SessionHookError SessionHookError::invalid_toml(const fs::path& path, std::string_view error) {
    return {Kind::InvalidToml, path.string() + " is not valid TOML, refusing to add a hook: " + std::string(error)};
}

// `location` is a place inside the document and `expected` a noun phrase:
// `hooks.SessionStart[2].hooks` with `an array` ends as `(expected an array), refusing to modify
// it`.
SessionHookError SessionHookError::unexpected_value(const fs::path& path, std::string_view location,
                                                    std::string_view expected) {
    return {Kind::UnexpectedValue, "unexpected value at " + std::string(location) + " in " + path.string() +
                                       " (expected " + std::string(expected) + "), refusing to modify it"};
}

SessionHookError SessionHookError::hooks_in_second_file(const fs::path& path) {
    return {Kind::HooksInSecondFile,
            "hooks are already configured in " + path.string() + ", refusing to add a hook in a second file"};
}

SessionHookError SessionHookError::foreign_file(const fs::path& path) {
    return {Kind::ForeignFile, path.string() + " was not written by tarnex, refusing to replace it"};
}

// Kept apart from a missing file, which readers take as empty settings.
SessionHookError SessionHookError::dangling_symlink(const fs::path& path) {
    return {Kind::DanglingSymlink, "settings file is a symbolic link to a missing target: " + path.string()};
}

// Takes no path, so the text passed in has to name the file already; describe_file_error and
// remove_extension both append it after the system's message.
SessionHookError SessionHookError::filesystem(std::string_view error) {
    return {Kind::Filesystem, "filesystem error: " + std::string(error)};
}

}  // namespace plumewise::agents::sdk::hooks
