#pragma once

#include <filesystem>

namespace plumewise::core::project_state {

/// Where the backups of a change in flight stand: "<project>/.plumewise/recovery", beside the
/// recovery markers that name them, so that they outlive a crash or a reboot. For a global change
/// `project_root` is the folder of the global lock, as for its writer lease.
std::filesystem::path project_recovery_folder(const std::filesystem::path& project_root);

}  // namespace plumewise::core::project_state
