// Resetting a personal override: the packaged member of the first owning bundle goes back into
// the member's folder, and the override leaves skill-project.toml and skills.lock.

#include <array>
#include <system_error>

#include "bundles/guarded_change.hpp"
#include "plumewise/core/bundles/bundle_archive.hpp"
#include "plumewise/core/bundles/bundle_declarations.hpp"
#include "plumewise/core/bundles/bundle_lock_state.hpp"
#include "plumewise/core/bundles/bundle_override.hpp"
#include "plumewise/core/bundles/skill_staging.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/project_files.hpp"
#include "plumewise/core/model/recorded_digest.hpp"
#include "plumewise/core/project_state/managed_paths.hpp"

namespace plumewise::core::bundles {

namespace fs = std::filesystem;

namespace {

// Skills and covered roots are left out, unlike in the comparison made when an override is set, so
// a change to those alone does not stop a reset.
bool same_reset_ownership(const BundleLockState& now, const BundleLockState& planned) {
    return now.declarations == planned.declarations && now.lock.overrides == planned.lock.overrides &&
           now.lock.bundles == planned.lock.bundles;
}

/// The packaged member folder inside `archive`, still the content the plan was made for.
fs::path packaged_member(const BundleArchive& archive, const OverrideResetPlan& plan, const std::string& skill_id) {
    // The archive is read anew after planning, so both the member's presence and its content are
    // checked again. The content may match the planned digest in either of the two forms held in
    // the member's digest pair.
    const auto member = archive.members.find(skill_id);
    const std::string artifact = plan.artifact.string();
    if (member == archive.members.end()) {
        throw ServiceError::config("Cached bundle artifact '" + artifact + "' does not contain member '" + skill_id + "'");
    }
    if (!digest_matches_with_legacy(member->second.digests, plan.member_digest)) {
        throw ServiceError::config("Cached bundle artifact '" + artifact + "' changed while the reset was prepared");
    }
    return member->second.path;
}

// The folder must still hold the override recorded in the lock, since staging is about to replace
// it. A missing folder passes, as there is nothing in it to lose.
void refuse_changed_folder(const fs::path& folder, const OverrideResetPlan& plan, const std::string& skill_id) {
    std::error_code ignored;
    if (fs::exists(fs::symlink_status(folder, ignored)) && !model::content_digest_matches(folder, plan.locked_override.digest)) {
        throw ServiceError::invalid_operation("Skill '" + skill_id + "' changed while the reset was prepared; retry");
    }
}

}  // namespace

// Without a plan there is nothing to reset, so both revisions stay empty. With one, the revisions
// run from the override's digest to the packaged member's, the reverse of setting an override.
BundleOverrideResult override_reset_result(const std::string& skill_id, const std::optional<OverrideResetPlan>& plan) {
    if (!plan) {
        return {.id = skill_id, .changes = {}, .retained = {}, .current_revision = {}, .target_revision = {},
                .changed = false};
    }
    return {.id = skill_id,
            .changes = {"content", "manifest", "lock"},
            .retained = {},
            .current_revision = plan->locked_override.digest,
            .target_revision = plan->member_digest,
            .changed = true};
}

BundleOverrideOutcome reset_bundle_override(const BundleContext& context, const std::string& skill_id,
                                            const BundleOverrideSeams& seams) {
    // No plan ends the call before the hooks or run_member_change are reached, so nothing is
    // written.
    const std::optional<OverrideResetPlan> plan = prepare_override_reset(context, skill_id);
    if (!plan) return {.changed = false, .release_failure = std::nullopt};
    const project_state::SkillInstallPath install_path =
        project_state::resolve_skill_install_path(context.skills_dir, skill_id);

    if (seams.before_lease) seams.before_lease();
    // Index 0 is the manifest and index 1 the lock, in the order load_bundle_lock_state takes
    // them; swapping them would make each file be read as the other.
    const std::array<fs::path, 2> files = {context.project_root / model::kProjectManifestFileName,
                                           context.project_root / model::kLockFileName};
    // These three live outside the steps because the recheck fills them and the change uses them:
    // `packaged` is a path taken from `archive`, and `current` is the state that gets edited and
    // saved.
    BundleLockState current;
    std::optional<BundleArchive> archive;
    fs::path packaged;
    const MemberChange change{
        .operation = kBundleOverrideResetOperation,
        .failure_prefix = "Failed to reset override: ",
        .recheck =
            [&] {
                current = load_bundle_lock_state(files[0], files[1]);
                // Ownership is compared before the archive is opened, because the plan's artifact
                // and member digest only hold for the state it was made from.
                if (!same_reset_ownership(current, plan->state)) {
                    throw ServiceError::invalid_operation("Bundle ownership changed while the reset was prepared; retry");
                }
                archive.emplace(read_bundle_archive(plan->artifact));
                packaged = packaged_member(*archive, *plan, skill_id);
                // The last check, so edits made to the installed folder since planning stop the
                // reset before the change step runs.
                refuse_changed_folder(install_path.skill_dir, *plan, skill_id);
            },
        .change =
            [&] {
                stage_skill_copy(install_path, packaged);
                // The override has to leave both records. If just one entry were removed, the next
                // attempt to set an override would find the manifest and lock inconsistent and
                // refuse.
                current.declarations.overrides.erase(skill_id);
                std::erase_if(current.lock.overrides,
                              [&](const lock::ProjectLockedPersonalOverride& entry) { return entry.id == skill_id; });
                // The bundles are passed on as they were reloaded; only the overrides differ. The
                // lock is saved after this edit, with the hook between the two writes.
                edit_bundle_declarations(files[0], current.declarations.bundles, current.declarations.overrides);
                if (seams.before_lock_save) seams.before_lock_save();
                save_project_lock(current.lock, files[1]);
            },
        .before_release = seams.before_release};
    // Reaching this point without an exception from run_member_change means the reset counts as
    // changed, even when a release failure is returned with it.
    return {.changed = true,
            .release_failure = run_member_change(context.project_root, context.skills_dir, skill_id, change)};
}

}  // namespace plumewise::core::bundles
