/*
 * Restores a project's bundles and then copies its personal overrides back over their skill
 * folders. Installation runs first and outside the guarded step, so a later override failure does
 * not undo it. Declarations and lock are then read without the lease, the gate is asked, and only
 * after that is the lease taken. Under the lease the same files are read again and compared, and
 * the copies run with a backup of the override folders.
 */
#include "plumewise/core/bundles/bundle_restore.hpp"

#include <algorithm>
#include <string>
#include <system_error>

#include "bundles/guarded_change.hpp"
#include "plumewise/core/bundles/bundle_artifact_path.hpp"
#include "plumewise/core/bundles/bundle_declarations.hpp"
#include "plumewise/core/bundles/bundle_lock_state.hpp"
#include "plumewise/core/bundles/skill_staging.hpp"
#include "plumewise/core/managed/change_refusal.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/project_files.hpp"
#include "plumewise/core/model/read_text_file.hpp"
#include "plumewise/core/model/recorded_digest.hpp"
#include "plumewise/core/project_state/managed_paths.hpp"
#include "plumewise/core/toml/error.hpp"

namespace plumewise::core::bundles {

namespace fs = std::filesystem;
using lock::ProjectLock;
using project_state::LeaseHold;
using project_state::WriterLease;

namespace {

// Locked mode walks the lock entries and passes each one on as the release to install; otherwise
// the manifest's declarations are walked and only the id is passed. Outcomes follow the order of
// the list walked. A throw part way leaves the loop, and the outcomes gathered so far are lost to
// the caller.
std::vector<BundleInstallOutcome> install_bundles(const BundleContext& context, bool locked, WriterLease* supplied) {
    const SharedProjectBundleState state = load_shared_project_bundle_state(context.project_root);
    std::vector<BundleInstallOutcome> outcomes;
    if (locked) {
        for (const lock::ProjectLockedBundleEntry& entry : state.lock->bundles) {
            outcomes.push_back(install_bundle_release(context, resolve_restorable_bundle_artifact(context.project_root, entry.artifact),
                                                      BundleInstallMode::locked(entry), supplied));
        }
        return outcomes;
    }
    for (const auto& [id, declared] : state.declarations.bundles) {
        outcomes.push_back(install_bundle_release(context, resolve_restorable_bundle_artifact(context.project_root, declared.artifact),
                                                  BundleInstallMode::declared(id), supplied));
    }
    return outcomes;
}

// Only parsing is wrapped: a TOML read error becomes a Config error that starts with `failure`,
// while an error from reading the file passes through without that prefix.
BundleDeclarations read_declarations(const fs::path& project_root, std::string_view failure) {
    const std::string text = model::read_text_file(project_root / model::kProjectManifestFileName);
    return toml::read_error_as(ServiceError::Kind::Config, failure, [&] { return deserialize_bundle_declarations(text); });
}

// Here loading as a whole runs inside the wrapper, so file errors get the context as well as parse
// errors.
ProjectLock read_lock(const fs::path& project_root, std::string_view failure) {
    return with_context(failure, [&] { return ProjectLock::load(project_root / model::kLockFileName); });
}

/// What decides which folder each override owns.
struct Ownership {
    BundleDeclarations declarations;
    ProjectLock lock;

    // Compares the declarations, bundles and overrides but not the individual skills in the lock,
    // so a change to those alone does not force a retry.
    bool same_as(const Ownership& other) const {
        return declarations == other.declarations && lock.bundles == other.lock.bundles &&
               lock.overrides == other.lock.overrides;
    }
};

// The error_code overload reports trouble through its argument instead of throwing, so a path that
// cannot be examined counts as having no SKILL.md.
bool has_skill_md(const fs::path& source) {
    std::error_code ignored;
    return fs::is_regular_file(source / "SKILL.md", ignored);
}

/// Asks the gate about every override whose source is there; a missing source fails later, with
/// its own message, once the snapshot is taken.
void gate_overrides(const BundleContext& context, const BundleDeclarations& declarations) {
    const managed::ChangeGate gate(context.managed);
    for (const auto& [id, declaration] : declarations.overrides) {
        const fs::path source(declaration.origin);
        if (!has_skill_md(source)) continue;
        // The folder given is the override's origin, not the installed folder, so the gate judges
        // the contents about to be copied in.
        const managed::SkillChange change{
            .skill_id = id, .content_digest = std::nullopt, .skill_dir = source, .editable = false};
        // The first refusal ends the loop. The override lease has not been taken at this point and
        // no override folder has been touched.
        if (std::optional<ServiceError> refusal = gate.refusal(change)) throw *refusal;
    }
}

// Checks one override against its lock entry and hands its source to the stager. It runs inside
// the guarded change, so any of these throws puts the backup back, including the folders of
// overrides handled earlier in the same run.
void restore_override(const fs::path& skills_dir, const std::string& id, const BundleOverrideDeclaration& declaration,
                      const ProjectLock& lock, SkillStager& stager) {
    const auto locked = std::find_if(lock.overrides.begin(), lock.overrides.end(),
                                     [&](const lock::ProjectLockedPersonalOverride& entry) { return entry.id == id; });
    if (locked == lock.overrides.end()) {
        throw ServiceError::config("Personal override '" + id + "' is missing from skills.lock");
    }
    // The locked digest describes the contents of the locked origin, so it says nothing about a
    // folder the manifest has since been pointed at.
    if (locked->origin != declaration.origin) {
        throw ServiceError::config("Personal override '" + id + "' has different Manifest and Lock origins");
    }
    const fs::path source(declaration.origin);
    // Looked at again although the gate step did so too: that step skips missing sources, and a
    // source can also vanish in between.
    if (!has_skill_md(source)) {
        throw ServiceError::invalid_operation("Personal override '" + id + "' source is unavailable: " + source.string());
    }
    // Last check before the copy: a source edited since it was locked is refused rather than
    // installed with contents the lock does not describe.
    if (!model::content_digest_matches(source, locked->digest)) {
        throw ServiceError::invalid_operation("Personal override '" + id + "' no longer matches its locked digest");
    }
    stager.stage_copy(project_state::resolve_skill_install_path(skills_dir, id), source);
}

// The guarded change takes its skills as a span, which needs the ids side by side in memory; map
// keys are not.
std::vector<std::string> override_ids(const BundleDeclarations& declarations) {
    std::vector<std::string> ids;
    for (const auto& entry : declarations.overrides) ids.push_back(entry.first);
    return ids;
}

}  // namespace

std::vector<BundleInstallOutcome> restore_bundle_overrides(const BundleContext& context, bool locked,
                                                           WriterLease* supplied, const BundleRestoreSeams& seams) {
    std::vector<BundleInstallOutcome> outcomes = install_bundles(context, locked, supplied);

    const fs::path& root = context.project_root;
    // Read from disk after the installs, so whatever they wrote to the manifest is part of what is
    // prepared here.
    BundleDeclarations declarations = read_declarations(root, "Failed to load bundle declarations: ");
    // Without overrides the lock is not read here and this function takes no lease of its own.
    if (declarations.overrides.empty()) return outcomes;
    const Ownership prepared{.declarations = std::move(declarations),
                             .lock = read_lock(root, "Failed to load skills.lock: ")};
    gate_overrides(context, prepared.declarations);

    // Runs in the gap between reading `prepared` and holding the lease, which is the gap the
    // recheck below covers.
    if (seams.before_lease) seams.before_lease();
    // A supplied lease can leave this hold borrowed; end_lease then neither releases it nor runs
    // the release hook.
    LeaseHold hold = WriterLease::ensure_for(root, context.skills_dir, kOverrideRestoreOperation, supplied);
    const std::vector<std::string> ids = override_ids(prepared.declarations);
    // `skills` is a view of `ids` and the lambdas capture by reference, so the locals they use
    // must outlive the guarded call below. `files` is empty because this step writes skill folders
    // and neither the manifest nor the lock.
    const GuardedBundleChange change{
        .skills = ids,
        .files = {},
        .failure_prefix = "Override restoration failed: ",
        .recheck =
            [&] {
                const Ownership current{
                    .declarations = read_declarations(root, "Failed to reload bundle declarations: "),
                    .lock = read_lock(root, "Failed to reload skills.lock before restoring overrides: ")};
                // Checks and copies use `prepared`, so they are valid only if ownership is still
                // the same. A difference throws before the backup is made and before any override
                // is written.
                if (!current.same_as(prepared)) {
                    throw ServiceError::invalid_operation(
                        "Bundle ownership changed while overrides were being prepared; retry");
                }
            },
        .change =
            [&] {
                SkillStager stager;
                for (const auto& [id, declaration] : prepared.declarations.overrides) {
                    restore_override(context.skills_dir, id, declaration, prepared.lock, stager);
                }
            },
        .before_restore = seams.before_restore,
        .before_release = {}};
    // A value here means the overrides were restored and only the release failed. They stay in
    // place, but the caller gets this error instead of the outcomes.
    if (const std::optional<std::string> failure = run_guarded_bundle_change(root, context.skills_dir, hold, change)) {
        throw ServiceError::custom("Failed to release the writer lease: " + *failure);
    }
    return outcomes;
}

}  // namespace plumewise::core::bundles
