/*
 * Applies a prepared bundle operation to a project: skill folders removed and installed, then the
 * manifest, the lock and, if given, the release history rewritten. The caller prepares a
 * BundleCommit together with the state it was based on. commit_bundle_lifecycle obtains the writer
 * lease, lists the skills and files the change can touch, and passes both lists with a recheck and
 * the change itself to run_guarded_bundle_change. The recheck compares the state on disk with the
 * expected one, so a plan based on outdated files is refused.
 */
#include "plumewise/core/bundles/bundle_commit.hpp"

#include "bundles/guarded_change.hpp"
#include "plumewise/core/bundles/bundle_declarations.hpp"
#include "plumewise/core/bundles/skill_staging.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/project_files.hpp"
#include "plumewise/core/project_state/managed_paths.hpp"
#include "plumewise/core/toml/error.hpp"

namespace plumewise::core::bundles {

namespace fs = std::filesystem;
using project_state::LeaseHold;
using project_state::WriterLease;

namespace {

// Gives same_state something to compare: manifests are equal when they serialise to the same text.
// Errors other than a failed TOML write still propagate.
std::optional<std::string> manifest_text(const manifest::ProjectManifest& manifest) {
    try {
        return manifest::serialize_manifest_document(manifest);
    } catch (const ServiceError& error) {
        if (error.kind() != ServiceError::Kind::TomlWrite) throw;
        return std::nullopt;  // counts as absent: two unserialisable manifests compare equal
    }
}

bool same_state(const ProjectBundleState& current, const ProjectBundleState& expected) {
    return manifest_text(current.manifest) == manifest_text(expected.manifest) &&
           current.declarations == expected.declarations && current.lock == expected.lock;
}

// Has to name each skill write_change removes or installs, because this is the list the guard is
// given. An id that is both removed and installed appears twice.
std::vector<std::string> affected_skills(const BundleCommit& commit) {
    std::vector<std::string> ids = commit.removals;
    for (const BundleMemberInstall& install : commit.installs) ids.push_back(install.id);
    return ids;
}

std::vector<fs::path> affected_files(const fs::path& project_root, const BundleCommit& commit) {
    // The history file is listed even when the commit carries no history; the archive's
    // destination is added just when there is one. A new file written by write_change belongs in
    // this list too.
    std::vector<fs::path> files = {project_root / model::kProjectManifestFileName, project_root / model::kLockFileName,
                                   project_root / kBundleHistoryFile};
    if (commit.history) files.push_back(commit.history->destination);
    return files;
}

void save_manifest(const ProjectBundleState& next, const fs::path& manifest_path) {
    // Must come before the edit below, which reads this file back from disk; in the other order
    // the save would overwrite the bundle tables.
    with_context("Failed to save skill-project.toml: ", [&] { next.manifest.save(manifest_path); });
    // The save rewrites the file; the bundle tables then get their new content in place.
    edit_bundle_declarations(manifest_path, next.declarations.bundles, next.declarations.overrides);
}

void write_change(const BundleContext& context, const BundleCommit& commit, const BundleCommitSeams& seams) {
    // Removals come before installs, so an id found in both lists ends up installed.
    for (const std::string& id : commit.removals) {
        const project_state::SkillInstallPath place = project_state::resolve_skill_install_path(context.skills_dir, id);
        remove_skill_destination(place.skill_dir);
        // Runs after the skill's folder is gone, since the scope folder can be empty only then.
        project_state::remove_emptied_scope_folder(context.skills_dir, place);
    }
    std::vector<SkillCopy> copies;
    copies.reserve(commit.installs.size());
    for (const BundleMemberInstall& install : commit.installs) {
        copies.push_back({.install_path = project_state::resolve_skill_install_path(context.skills_dir, install.id),
                          .source = install.source,
                          .takes_source = commit.takes_sources});
    }
    // The copies are staged in one call, and the manifest and lock are written after it, so a
    // failure to stage leaves both files as they were.
    SkillStager().stage_copies(copies);
    save_manifest(commit.next, context.project_root / model::kProjectManifestFileName);
    save_project_lock(commit.next.lock, context.project_root / model::kLockFileName);
    if (commit.history) {
        if (seams.before_history_write) seams.before_history_write();
        write_bundle_history_update(context.project_root, *commit.history);
    }
}

}  // namespace

BundleCommitReport commit_bundle_lifecycle(const BundleContext& context, const BundleCommit& commit,
                                           WriterLease* supplied, const BundleCommitSeams& seams) {
    if (seams.before_lease) seams.before_lease();
    // The lease is obtained before the guarded change starts; `supplied` lets a caller pass one
    // in.
    LeaseHold hold =
        WriterLease::ensure_for(context.project_root, context.skills_dir, kBundleLifecycleOperation, supplied);
    const std::vector<std::string> skills = affected_skills(commit);
    const std::vector<fs::path> files = affected_files(context.project_root, commit);
    const GuardedBundleChange change{
        .skills = skills,
        .files = files,
        .failure_prefix = "Bundle operation failed: ",
        .recheck =
            [&] {
                if (!same_state(load_project_bundle_state(context.project_root), commit.expected)) {
                    throw ServiceError::invalid_operation("Bundle state changed while the operation was prepared; retry");
                }
            },
        .change = [&] { write_change(context, commit, seams); },
        .before_restore = seams.before_restore,
        .before_release = seams.before_release};
    // A failure of the change is thrown, while one that concerns the release is returned in the
    // report.
    return {.release_failure = run_guarded_bundle_change(context.project_root, context.skills_dir, hold, change)};
}

}  // namespace plumewise::core::bundles
