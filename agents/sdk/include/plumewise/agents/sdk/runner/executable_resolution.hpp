#pragma once

// Which file to launch for an agent program name.

#include <functional>
#include <string>
#include <string_view>

#include "plumewise/foundation/process/child_process.hpp"

namespace plumewise::agents::sdk::runner {

enum class Platform { Posix, Windows };

/// The world the resolution looks at, so that every platform's rule can be tried anywhere.
struct ExecutableSearch {
    const foundation::process::Environment& environment;
    std::function<bool(const std::string&)> exists;
    Platform platform = Platform::Posix;
};

/// The path to launch for `name`: the Cursor agent that `TARNEX_CURSOR_AGENT` names for "agent";
/// a name that holds a path separator as it stands; under Windows rules a PATH folder's file of
/// the name and a PATHEXT extension. A bare name never comes from the current folder; elsewhere it
/// comes back unchanged, for the spawn to find in PATH or to report missing.
std::string resolve_agent_executable(std::string_view name, const ExecutableSearch& search);

/// The same over this process's environment, its file system and its platform.
std::string resolve_agent_executable(std::string_view name);

/// Whether the user named a program for `name` (`TARNEX_CURSOR_AGENT` for "agent") that exists:
/// then it is what runs, whatever else is on PATH.
bool has_explicit_program(std::string_view name);

}  // namespace plumewise::agents::sdk::runner
