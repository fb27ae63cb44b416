#pragma once

// Which git words the git tool refuses: everything that makes git run a program of the model's
// choosing or reach outside the allowed roots.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "plumewise/agents/runtime/tools/tool.hpp"

namespace plumewise::agents::runtime::tools {

/// Why `words` may not run in `context`, or nothing when they may. `own_commands` are the commands
/// of the installed git (none when git could not list them): any other command word is an alias,
/// which could run anything.
std::optional<std::string> git_refusal(const std::vector<std::string>& words, const ToolContext& context,
                                       const std::optional<std::set<std::string>>& own_commands);

}  // namespace plumewise::agents::runtime::tools
