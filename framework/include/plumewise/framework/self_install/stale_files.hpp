#pragma once

// The one rule for what earlier installs, updates and replacements left in a bin dir, shared by
// `self status`, `self uninstall`, the start-up clean-up and every command that takes the update
// lock. Nothing of the user's counts, however alike its name: only the exact names the program
// writes, and only those whose writer is gone.

#include <filesystem>
#include <string_view>
#include <vector>

#include "plumewise/foundation/platform/platform_dirs.hpp"

namespace plumewise::framework::self_install {

/// A binary that a replacement moved aside: exactly "<exe name>.old" or "<exe name>.old.<digits>".
bool is_replaced_binary_name(std::string_view name, std::string_view exe_name);

/// The leftovers in `bin_dir`, sorted: regular files with a replaced binary's name; the staging
/// names ".<app>-install.<pid>" and ".<app>-update.<pid>" (folders or regular files),
/// ".<exe name>.tmp-<pid>", ".<exe name>.tmp-rollback-<pid>" and ".<app>.write-probe-<pid>"
/// (regular files) whose process no longer runs; and the update lock ".<app>.lock" once it is
/// abandoned (is_abandoned_update_lock). Never a link or any other folder. Empty when the folder
/// cannot be listed.
std::vector<std::filesystem::path> find_stale_files(const std::filesystem::path& bin_dir, std::string_view app_name,
                                                    foundation::platform::Platform platform);

/// Removes the staging leftovers of find_stale_files (not the replaced binaries, not the lock)
/// and returns those that went. For a command that holds the update lock, so that no update is
/// still writing them.
std::vector<std::filesystem::path> remove_abandoned_staging(const std::filesystem::path& bin_dir,
                                                            std::string_view app_name,
                                                            foundation::platform::Platform platform);

}  // namespace plumewise::framework::self_install
