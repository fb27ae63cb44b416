/*
 * Works out what is needed to drop a personal override and bring back the skill its bundle
 * packages, leaving the change itself to the caller. prepare_override_reset loads the state,
 * requires manifest and lock to agree on the override, and picks an owning bundle. It then checks
 * the installed folder, the cached artifact and the managed gate, in that order. The plan it
 * returns carries the loaded state, a copy of the locked override, the artifact path and the
 * digest of the member to restore.
 */
#include "plumewise/core/bundles/override_reset.hpp"

#include <algorithm>
#include <vector>

#include "plumewise/core/bundles/bundle_archive.hpp"
#include "plumewise/core/bundles/bundle_artifact_path.hpp"
#include "plumewise/core/bundles/bundle_owners.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/project_files.hpp"
#include "plumewise/core/model/recorded_digest.hpp"
#include "plumewise/core/model/skill_id.hpp"

namespace plumewise::core::bundles {

namespace fs = std::filesystem;

namespace {

// Once this passes, the owners agree on the contents, which is what lets the caller use the first
// owner's artifact and digest for all of them.
void refuse_conflicting_owners(const std::vector<BundleOwner>& owners, const std::string& skill_id) {
    std::vector<std::string> digests;
    std::string bundle_ids;
    for (const BundleOwner& owner : owners) {
        digests.push_back(owner.member->digest);
        bundle_ids += (bundle_ids.empty() ? "" : ", ") + owner.bundle->id;
    }
    if (model::has_conflicting_digests(digests)) {
        throw ServiceError::invalid_operation("Cannot reset '" + skill_id +
                                              "': retained bundles select conflicting contents (" + bundle_ids + ")");
    }
}

// The reset replaces the installed folder, so it must still hold exactly the override as locked.
void refuse_local_edits(const fs::path& installed, const lock::ProjectLockedPersonalOverride& locked_override) {
    std::error_code error;
    // With nothing installed there are no edits to lose. The link itself is examined, so a
    // dangling link still goes on to the digest check.
    if (!fs::exists(fs::symlink_status(installed, error))) return;
    if (!model::content_digest_matches(installed, locked_override.digest)) {
        throw ServiceError::invalid_operation("Skill '" + locked_override.id +
                                              "' is locally modified; Plumewise will not discard those edits while "
                                              "resetting the override");
    }
}

void check_cached_member(const fs::path& artifact, const std::string& skill_id, const std::string& member_digest) {
    const BundleArchive archive = read_bundle_archive(artifact);
    const auto member = archive.members.find(skill_id);
    if (member == archive.members.end()) {
        throw ServiceError::config("Cached bundle artifact '" + artifact.string() + "' does not contain member '" +
                                   skill_id + "'");
    }
    // The archive holds a pair of digests for each member, so a lock that still records the legacy
    // form can match as well.
    if (!digest_matches_with_legacy(member->second.digests, member_digest)) {
        throw ServiceError::config("Cached bundle artifact '" + artifact.string() +
                                   "' does not match the locked contents for '" + skill_id + "'");
    }
}

}  // namespace

std::optional<OverrideResetPlan> prepare_override_reset(const BundleContext& context, const std::string& skill_id) {
    // The id is joined to the skills folder further down, so it is validated before any path is
    // built from it.
    model::validate_skill_id(skill_id);
    BundleLockState state = load_bundle_lock_state(context.project_root / model::kProjectManifestFileName,
                                                   context.project_root / model::kLockFileName);

    const bool declared = state.declarations.overrides.contains(skill_id);
    const lock::ProjectLockedPersonalOverride* locked = locked_personal_override(state.lock, skill_id);
    const bool is_locked = locked != nullptr;
    // No override on either side is not an error; the caller gets an empty result.
    if (!declared && !is_locked) return std::nullopt;
    // Past this check both flags are true, so `locked` is not null where it is dereferenced below.
    if (declared != is_locked) {
        throw ServiceError::config("Personal override '" + skill_id + "' is inconsistent between the Manifest and Lock");
    }

    const std::vector<BundleOwner> owners = bundle_owners(state.lock, skill_id);
    if (owners.empty()) {
        throw ServiceError::invalid_operation("Personal override '" + skill_id +
                                              "' has no retained bundle owner to restore");
    }
    refuse_conflicting_owners(owners, skill_id);
    const fs::path artifact = resolve_bundle_artifact(context.project_root, owners.front().bundle->artifact);
    const std::string member_digest = owners.front().member->digest;

    refuse_local_edits(context.skills_dir / skill_id, *locked);
    check_cached_member(artifact, skill_id, member_digest);
    // The gate is asked about the bundle member's digest, the contents about to be installed, not
    // about the override being dropped.
    managed::managed_gate_check_change(context.managed, {.skill_id = skill_id,
                                                         .content_digest = member_digest,
                                                         .skill_dir = context.skills_dir / skill_id,
                                                         .editable = false});

    // `locked` points into state.lock, so the entry is copied before the state is moved into the
    // plan.
    lock::ProjectLockedPersonalOverride locked_override = *locked;
    return OverrideResetPlan{std::move(state), std::move(locked_override), artifact, member_digest};
}

}  // namespace plumewise::core::bundles
