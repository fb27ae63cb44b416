#pragma once

// The one writer of other programs' settings files (agent hook settings, MCP configuration): a
// user's file is replaced whole or not at all, and keeps its permission bits.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace plumewise::agents::sdk::hooks {

/// Called with the complete, flushed temporary file just before it is renamed over the target;
/// tests throw from it to fail the replacement at its last step.
using BeforeRename = std::function<void(const std::filesystem::path& temp)>;

/// Replaces `file` with `content`. A link is followed to its target (the link stays), which must
/// exist: a link to nothing is refused, since writing would create a file the link's owner never
/// meant to exist. Missing parent folders are created; the content goes to ".<name>.tmp-" and six random
/// letters or digits beside the target, is flushed, takes the target's permission bits and is
/// renamed over it. On failure the temporary file is gone and the target unchanged. Throws
/// SessionHookError DanglingSymlink, or std::filesystem::filesystem_error naming the file concerned.
void write_config_atomically(const std::filesystem::path& file, std::string_view content,
                             const BeforeRename& before_rename = {});

/// A system error as the settings operations show it: the system's text and the file, "Permission
/// denied: /home/u/.claude/settings.json".
std::string describe_file_error(const std::filesystem::filesystem_error& error);

}  // namespace plumewise::agents::sdk::hooks
