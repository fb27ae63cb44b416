// `bundle add`: the option checks in their fixed order, the artifact (a local ZIP, or one
// downloaded over https), a preview that changes nothing and serves --dry-run and the JSON
// document, then the install and the reindex.

#include <algorithm>
#include <optional>
#include <string>

#include "commands/bundle/add.hpp"
#include "commands/bundle/declarations.hpp"
#include "commands/bundle/project.hpp"
#include "commands/index/post_change_reindex.hpp"
#include "plumewise/cli/config/project_settings.hpp"
#include "plumewise/cli/context/cli_context.hpp"
#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/cli/output/bundle_add_result.hpp"
#include "plumewise/cli/output/line_printer.hpp"
#include "plumewise/core/bundles/bundle_apply.hpp"
#include "plumewise/core/bundles/bundle_artifact_probe.hpp"
#include "plumewise/core/bundles/bundle_history.hpp"
#include "plumewise/core/bundles/member_conflicts.hpp"

namespace plumewise::cli::bundle {

namespace {

namespace fs = std::filesystem;
namespace bundles = core::bundles;

void check_options(const BundleAddOptions& options) {
    refuse_global_bundle_scope(options.scope.global);
    if (options.lifecycle.reindex && options.lifecycle.no_reindex) {
        throw json_boundary::CliError::validation("--reindex and --no-reindex cannot be used together");
    }
    if (options.lifecycle.reindex && options.offline) {
        throw json_boundary::CliError::validation("--offline and --reindex cannot be used together");
    }
}

void require_bundle(const fs::path& archive, const std::string& given) {
    std::error_code error;
    if (!fs::exists(archive, error)) {
        // A file that cannot be read is an I/O failure, whatever the words say.
        throw json_boundary::CliError::io(core::IoError(
            error ? error : std::make_error_code(std::errc::no_such_file_or_directory),
            "Bundle archive not found: " + given +
                "; give the path of a bundle's .zip, as `plumewise bundle build` writes it, or its URL"));
    }
    if (!bundles::detect_bundle_artifact(archive)) {
        throw json_boundary::CliError::validation(
            "The artifact is not a plumewise bundle; add an individual skill with 'plumewise skill add <SOURCE>'");
    }
}

output::BundleChangePlan installed_plan(const core::lock::ProjectLockedBundleEntry& installed, const bundles::BundleArchive& archive) {
    output::BundleChangePlan plan{.id = installed.id,
                                  .target_revision = archive.bundle.version,
                                  .changes = {},
                                  .retained = {},
                                  .current_revision = installed.version};
    for (const core::lock::ProjectLockedBundleMember& member : installed.members) plan.retained.push_back(member.id);
    return plan;
}

/// What adding the archive would do, checked as the install checks it; writes nothing.
output::BundleChangePlan preview(const bundles::BundleContext& context, const fs::path& path) {
    const bundles::BundleArchive archive = bundles::read_bundle_archive(path);
    const bundles::ProjectBundleState state = bundles::load_project_bundle_state(context.project_root);
    const core::lock::ProjectLockedBundleEntry* installed = bundles::installed_bundle_entry(state.lock, archive.bundle.id);
    bundles::check_installed_release_digest(installed, archive);
    if (bundles::add_finds_release_installed(installed, archive)) return installed_plan(*installed, archive);

    bundles::check_release_immutability(bundles::load_bundle_history(context.project_root), archive);
    bundles::check_bundle_member_conflicts(context.skills_dir, archive, nullptr, state.manifest, state.lock);
    const bundles::BundleMemberChanges changes =
        bundles::collect_bundle_member_changes(context, archive, nullptr, state.manifest, state.lock);

    output::BundleChangePlan plan{.id = archive.bundle.id,
                                  .target_revision = archive.bundle.version,
                                  .changes = {"lock", "manifest"},
                                  .retained = {},
                                  .current_revision = std::nullopt};
    for (const bundles::BundleMemberInstall& install : changes.installs) plan.changes.push_back("add " + install.id);
    std::sort(plan.changes.begin(), plan.changes.end());
    for (const auto& member : archive.members) {
        const bool installs = std::any_of(changes.installs.begin(), changes.installs.end(),
                                          [&](const bundles::BundleMemberInstall& install) { return install.id == member.first; });
        if (!installs) plan.retained.push_back(member.first);
    }
    return plan;
}

void print_dry_run(const output::BundleChangePlan& plan, bool json) {
    if (json) {
        output::print_bundle_add_result(plan, true, std::nullopt);
    } else if (plan.changes.empty()) {
        output::print_line("Bundle " + plan.id + "@" + plan.target_revision + " is already installed; no changes were applied");
    } else {
        output::print_line("Would install bundle " + plan.id + "@" + plan.target_revision + ":");
        for (const std::string& change : plan.changes) output::print_line("  " + change);
        output::print_line("No changes were applied");
    }
}

void print_outcome(const bundles::BundleInstallOutcome& outcome) {
    const std::string release = outcome.bundle_id + "@" + outcome.version;
    if (outcome.unchanged) {
        output::print_line("Bundle " + release + " is already installed");
        return;
    }
    output::print_line("Installed bundle " + release);
    output::print_line(output::format_ok_line("Updated skill-project.toml and skills.lock"));
}

}  // namespace

void add_bundle(const BundleAddOptions& options, const bundles::BundleCommitSeams& seams) {
    check_options(options);
    std::optional<core::storage::TempCheckout> download;
    const fs::path archive = bundle_archive_path(options.artifact, options.offline, download);
    require_bundle(archive, options.artifact);
    const std::shared_ptr<core::service::PlumewiseService> service =
        options.context->service(options.scope.skills_dir, options.scope.global);
    const bundles::BundleContext context{
        .project_root = find_bundle_project_root(), .skills_dir = service->config().storage_path, .managed = {}};

    const output::BundleChangePlan plan = preview(context, archive);
    if (options.lifecycle.dry_run) {
        print_dry_run(plan, options.lifecycle.json);
        return;
    }
    const bundles::BundleInstallOutcome outcome =
        bundles::install_bundle_release(context, archive, bundles::BundleInstallMode::add(), nullptr, seams);
    warn_unreleased_lease(outcome.release_failure);
    if (!options.lifecycle.json) print_outcome(outcome);

    const output::LifecycleIndexResult indexing = index::auto_reindex_after_change(
        "bundle add", *service,
        {.reindex = options.lifecycle.reindex,
         .skip = options.lifecycle.no_reindex || options.offline,
         .auto_reindex = config::auto_reindex_enabled()});
    if (options.lifecycle.json) {
        output::print_bundle_add_result(plan, false, indexing);
    } else {
        index::print_reindex_outcome(indexing);
    }
}

void bundle_add_command(const BundleAddOptions& options) { add_bundle(options, {}); }

}  // namespace plumewise::cli::bundle
