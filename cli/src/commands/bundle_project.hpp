#pragma once

#include <filesystem>

namespace plumewise::cli {

/// Refuses --global: bundles belong to a project. Throws CliError Validation.
void refuse_global_bundle_scope(bool global);

/// The folder of the nearest skill-project.toml at or above the current folder, whatever role the
/// file plays there. Throws CliError Config when there is none or it has no folder.
std::filesystem::path find_bundle_project_root();

}  // namespace plumewise::cli
