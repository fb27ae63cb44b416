/*
 * Holds the checks and lookups that the `bundle` commands share: scope and switch conflicts, the
 * project folder, the source of an archive, and the lease warning. Failures from the current
 * directory lookup and from downloads are turned into CliError here, so that commands report them
 * in one form. The switch checks touch no files and can therefore run before any project lookup.
 */
#include "commands/bundle/project.hpp"

#include <string>
#include <system_error>

#include "plumewise/cli/config/project_settings.hpp"
#include "plumewise/cli/output/line_printer.hpp"
#include "plumewise/core/bundles/bundle_artifact_probe.hpp"
#include "plumewise/core/manifest/project_location.hpp"

namespace plumewise::cli::bundle {

namespace fs = std::filesystem;
namespace bundles = core::bundles;

void refuse_global_bundle_scope(bool global) {
    if (global) throw json_boundary::CliError::validation("Bundle operations require a project Manifest and do not support --global");
}

// Scope is judged first, so with --global and both reindex switches the user hears about --global.
void check_bundle_change_switches(const common::GlobalScope& scope, const common::LifecycleSwitches& lifecycle) {
    refuse_global_bundle_scope(scope.global);
    if (lifecycle.reindex && lifecycle.no_reindex) {
        throw json_boundary::CliError::validation("--reindex and --no-reindex cannot be used together");
    }
}

fs::path find_bundle_project_root() {
    std::error_code error;
    const fs::path current = config::current_directory(error);
    if (error) throw json_boundary::CliError::config("Failed to determine current directory: " + error.message());
    const core::manifest::ProjectLocation project = core::manifest::locate_project(current);
    // A bare "skill-project.toml" has no parent path, while "/work/app/skill-project.toml" has
    // "/work/app".
    if (!project.manifest.path.has_parent_path()) throw json_boundary::CliError::config("skill-project.toml has no project directory");
    return project.root;
}

fs::path bundle_archive_path(const std::string& artifact, bool offline,
                             std::optional<core::storage::TempCheckout>& download) {
    // The HTTPS test must precede the "://" test below, which would otherwise refuse HTTPS
    // addresses as well.
    if (bundles::has_https_prefix(artifact)) {
        if (offline) throw json_boundary::CliError::validation("--offline requires a local bundle artifact");
        try {
            // The checkout is stored in the caller's variable, since the path returned below
            // points inside it and a local one would be gone on return.
            download.emplace(bundles::download_bundle_artifact(artifact));
        } catch (const bundles::ArtifactDownloadError& error) {
            throw json_boundary::CliError::invalid_source(error.what());
        }
        return download->path() / bundles::kDownloadedArtifactName;
    }
    if (artifact.find("://") != std::string::npos) {
        throw json_boundary::CliError::validation(
            "Bundle URLs must use HTTPS. Download private artifacts with your authenticated tool, then pass the local ZIP.");
    }
    // The local path is not checked for existence here; opening it is left to the code that reads
    // the archive.
    return artifact;
}

// Takes the optional as the commit reports it, so callers can pass it on without testing it first.
void warn_unreleased_lease(const std::optional<std::string>& release_failure) {
    if (!release_failure) return;
    output::print_remark_line(
        output::format_warning_line("The bundle change was applied, but its writer lease was not released: " + *release_failure));
}

}  // namespace plumewise::cli::bundle
