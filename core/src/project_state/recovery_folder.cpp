/*
 * Builds the path under a project root where its backup folders are kept.
 */
#include "plumewise/core/project_state/recovery_folder.hpp"

namespace plumewise::core::project_state {

std::filesystem::path project_recovery_folder(const std::filesystem::path& project_root) {
    return project_root / ".plumewise" / "recovery";
}

}  // namespace plumewise::core::project_state
