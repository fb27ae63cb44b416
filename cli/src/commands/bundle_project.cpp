/*
 * Holds the two project checks for bundle commands: one refuses global scope, the other walks up
 * from the current folder to the project manifest and returns its folder. Failures come out as
 * CliError.
 */
#include "commands/bundle_project.hpp"

#include <string>
#include <system_error>

#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/core/manifest/manifest_discovery.hpp"

namespace plumewise::cli {

namespace fs = std::filesystem;

void refuse_global_bundle_scope(bool global) {
    if (global) throw CliError::validation("Bundle operations require a project Manifest and do not support --global");
}

fs::path find_bundle_project_root() {
    std::error_code error;
    const fs::path current = fs::current_path(error);
    if (error) throw CliError::config("Failed to determine current directory: " + error.message());
    const core::manifest::ManifestLocation location = core::manifest::find_project_manifest_upwards(current);
    if (!location.found) throw CliError::config(std::string(core::manifest::kProjectManifestNotFoundMessage));
    // A manifest path of just "skill-project.toml" has no parent, so it fails here instead of
    // yielding an empty root.
    if (!location.path.has_parent_path()) throw CliError::config("skill-project.toml has no project directory");
    return location.path.parent_path();
}

}  // namespace plumewise::cli
