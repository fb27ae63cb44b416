#pragma once

// Confines the file tools to the allowed roots. Every existing component of the path is
// examined without following it; a symbolic link is followed by hand, so that a link inside a
// root can lead nowhere outside, not even when its target does not exist yet.

#include <filesystem>
#include <string_view>

#include "plumewise/agents/runtime/tools/tool.hpp"

namespace plumewise::agents::runtime::tools {

struct ToolPath {
    std::filesystem::path candidate;  ///< the argument joined onto cwd, as messages quote it
    std::filesystem::path real;  ///< where the operation goes: normalised, every link resolved
    bool allowed = false;  ///< `real` lies inside an allowed root
    std::filesystem::path root;  ///< the canonical root that holds it
};

ToolPath resolve_tool_path(std::string_view path, const ToolContext& context);

/// Opens an allowed path without leaving its root even if a folder on the way is swapped for a
/// link after the check, without following its last component and without waiting for a named
/// pipe's other end. Returns -1 with errno set.
int open_beneath_root(const ToolPath& path, int flags, unsigned mode = 0);

/// "E_WENDLOOP_TOOL_EXEC_FAILED: path '<candidate>' is outside allowed roots"
ToolOutput outside_roots(const ToolPath& path);

}  // namespace plumewise::agents::runtime::tools
