/*
 * Builds a bundle archive from the project around the current folder and prints its id, version
 * and path. The command refuses global scope first, then finds the project folder, settles the
 * output and skills directories, and hands them to the core build. Core service errors are turned
 * into CliError on the way out.
 */
#include <filesystem>
#include <system_error>

#include "plumewise/cli/commands/bundle_commands.hpp"
#include "plumewise/cli/config/service_configuration.hpp"
#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/cli/output/line_printer.hpp"
#include "plumewise/core/bundles/bundle_build.hpp"
#include "plumewise/core/model/errors.hpp"
#include "plumewise/core/manifest/manifest_discovery.hpp"

namespace plumewise::cli {

namespace fs = std::filesystem;

namespace {

fs::path project_folder() {
    std::error_code error;
    const fs::path current = fs::current_path(error);
    if (error) throw CliError::config("Failed to determine current directory: " + error.message());
    const core::manifest::ManifestLocation location = core::manifest::find_project_manifest_upwards(current);
    if (!location.found) throw CliError::config(std::string(core::manifest::kProjectManifestNotFoundMessage));
    // A bare file name such as "skill-project.toml" has no parent part. Failing here keeps an
    // empty path from being returned as the project folder.
    if (!location.path.has_parent_path()) throw CliError::config("skill-project.toml has no project directory");
    return location.path.parent_path();
}

}  // namespace

void bundle_build_command(const BundleBuildOptions& options) {
    if (options.scope.global) {
        throw CliError::validation("Bundle operations require a project Manifest and do not support --global");
    }
    const fs::path project_dir = project_folder();
    // Without an output option the archive goes to the project folder, not to the current one,
    // which may lie deeper.
    const fs::path output = options.output.value_or(project_dir);
    const fs::path skills_dir =
        options.scope.skills_dir ? *options.scope.skills_dir : resolve_scope_skills_directory(false);
    core::bundles::BuiltBundle built;
    // The try covers the build alone, so the CliErrors thrown above pass through unchanged.
    try {
        built = core::bundles::build_bundle({.project_dir = project_dir, .skills_dir = skills_dir}, output);
    } catch (const core::ServiceError& error) {
        throw CliError::service(error);
    }
    print_line("Built bundle " + built.id + "@" + built.version + ": " + built.archive_path.string());
}

}  // namespace plumewise::cli
