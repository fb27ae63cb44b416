/*
 * Runs `bundle build`: refuses the global scope, settles where the project, the output and the
 * installed skills lie, has the core library pack the archive, then prints its identity and path.
 */
#include <filesystem>

#include "commands/bundle/declarations.hpp"
#include "commands/bundle/project.hpp"
#include "plumewise/cli/config/service_configuration.hpp"
#include "plumewise/cli/output/line_printer.hpp"
#include "plumewise/core/bundles/bundle_build.hpp"

namespace plumewise::cli::bundle {

namespace fs = std::filesystem;

void bundle_build_command(const BundleBuildOptions& options) {
    refuse_global_bundle_scope(options.scope.global);
    const fs::path project_dir = find_bundle_project_root();
    const fs::path output = options.output.value_or(project_dir);
    // An explicit skills directory wins; otherwise the directory is resolved with false, since the
    // global scope was already refused above.
    const fs::path skills_dir =
        options.scope.skills_dir ? *options.scope.skills_dir : config::resolve_scope_skills_directory(false);
    const core::bundles::BuiltBundle built =
        core::bundles::build_bundle({.project_dir = project_dir, .skills_dir = skills_dir}, output);
    output::print_line("Built bundle " + built.id + "@" + built.version + ": " + built.archive_path.string());
}

}  // namespace plumewise::cli::bundle
