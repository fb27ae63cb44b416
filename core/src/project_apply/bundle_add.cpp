/*
 * Adds a bundle release from an archive on disk to a project, or reports what adding it would do.
 * The path is first shown to exist and to hold a bundle, then the archive is read once and a plan
 * is worked out from it and the project's manifest and lock. A dry run stops with that plan.
 * Otherwise the same parsed archive goes on to the install, whose outcome is returned beside the
 * plan.
 */
#include "plumewise/core/project_apply/bundle_add.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include "plumewise/core/bundles/bundle_artifact_probe.hpp"
#include "plumewise/core/bundles/bundle_lock_state.hpp"
#include "plumewise/core/bundles/bundle_history.hpp"
#include "plumewise/core/bundles/member_conflicts.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/project_apply/request_refusal.hpp"

namespace plumewise::core::project_apply {

namespace {

namespace fs = std::filesystem;

// Existence is tested before the kind of artifact, so a missing path ends as an I/O error and not
// as a refusal.
void require_bundle(const fs::path& archive, const std::string& given) {
    std::error_code error;
    if (!fs::exists(archive, error)) {
        // A file that cannot be read is an I/O failure, whatever the words say.
        throw ServiceError::io(IoError(
            error ? error : std::make_error_code(std::errc::no_such_file_or_directory),
            "Bundle archive not found: " + given +
                "; give the path of a bundle's .zip, as `plumewise bundle build` writes it, or its URL"));
    }
    if (!bundles::detect_bundle_artifact(archive)) {
        throw RequestRefusal(
            "The artifact is not a plumewise bundle; add an individual skill with 'plumewise skill add <SOURCE>'");
    }
}

// Plan for a release the lock already holds: the change list stays empty and the members named by
// the lock are the retained ones. A first add differs visibly, since its list holds at least lock
// and manifest.
BundleAddPlan installed_plan(const lock::ProjectLockedBundleEntry& installed, const bundles::BundleArchive& archive) {
    BundleAddPlan plan{.id = installed.id,
                       .target_revision = archive.bundle.version,
                       .changes = {},
                       .retained = {},
                       .current_revision = installed.version};
    for (const lock::ProjectLockedBundleMember& member : installed.members) plan.retained.push_back(member.id);
    return plan;
}

/// What adding the archive would do, checked as the install checks it; writes nothing.
BundleAddPlan preview(const bundles::BundleContext& context, const bundles::BundleArchive& archive) {
    const bundles::ProjectBundleState state = bundles::load_project_bundle_state(context.project_root);
    const lock::ProjectLockedBundleEntry* installed = bundles::installed_bundle_entry(state.lock, archive.bundle.id);
    bundles::check_installed_release_digest(installed, archive);
    // An installed release leaves here, before the history, conflict and member checks that
    // concern a new add.
    if (bundles::add_finds_release_installed(installed, archive)) return installed_plan(*installed, archive);

    bundles::check_release_immutability(bundles::load_bundle_history(context.project_root), archive);
    bundles::check_bundle_member_conflicts(context.skills_dir, archive, nullptr, state.manifest, state.lock);
    const bundles::BundleMemberChanges changes =
        bundles::collect_bundle_member_changes(context, archive, nullptr, state.manifest, state.lock);

    BundleAddPlan plan{.id = archive.bundle.id,
                       .target_revision = archive.bundle.version,
                       .changes = {"lock", "manifest"},
                       .retained = {},
                       .current_revision = std::nullopt};
    for (const bundles::BundleMemberInstall& install : changes.installs) plan.changes.push_back("add " + install.id);
    // Sorting makes the order independent of how the installs were collected: installs of b and a
    // end as add a, add b, lock, manifest.
    std::sort(plan.changes.begin(), plan.changes.end());
    // A member of the archive without a planned install is reported as retained, so none drops out
    // of the plan.
    for (const auto& member : archive.members) {
        const bool installs = std::any_of(changes.installs.begin(), changes.installs.end(),
                                          [&](const bundles::BundleMemberInstall& install) { return install.id == member.first; });
        if (!installs) plan.retained.push_back(member.first);
    }
    return plan;
}

}  // namespace

BundleAddResult add_bundle_release(const BundleAddRequest& request, const bundles::BundleCommitSeams& seams) {
    require_bundle(request.archive, request.given);
    const bundles::BundleContext context = request.open_project();
    // The install takes the preview's reading: the archive is extracted once, by the detection.
    bundles::BundleArchive archive = bundles::read_bundle_archive(request.archive);
    BundleAddResult result{.plan = preview(context, archive), .outcome = std::nullopt};
    if (request.dry_run) return result;
    // The plan has to be built before this call, because the archive is moved away here. A plan
    // without changes still reaches the install.
    result.outcome = bundles::install_bundle_release(context, std::move(archive), request.archive, bundles::BundleInstallMode::add(),
                                                     nullptr, seams);
    return result;
}

}  // namespace plumewise::core::project_apply
