/*
 * Refuses an apply whose plan no longer fits the project. The checks return no verdict: each
 * throws at the first conflict, and a normal return means it found none, so they belong before the
 * first change to the project. Two of them compare the manifest and lock with what the plan
 * expected; the others hold planned items and installed folders against bundles, overrides,
 * retained roots and each other. collect_affected_ids gathers the ids of a plan in the form
 * check_installed_integrity takes. The indexes and pointers used here refer to the caller's lock
 * and plan, which must stay unchanged meanwhile.
 */
#include "plumewise/core/project_apply/apply_checks.hpp"

#include <algorithm>
#include <optional>

#include "plumewise/core/resolution/project_dependencies.hpp"
#include "plumewise/core/manifest/manifest_discovery.hpp"
#include "plumewise/core/manifest/manifest_loading.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/origin_equivalence.hpp"
#include "plumewise/core/resolution/locked_digest.hpp"
#include "plumewise/core/model/project_files.hpp"
#include "plumewise/core/model/recorded_digest.hpp"
#include "plumewise/core/model/scoped_skill_path.hpp"
#include "plumewise/core/project_state/listed_children.hpp"
#include "plumewise/foundation/containers/id_index.hpp"
#include "plumewise/foundation/containers/sort_unique.hpp"

namespace plumewise::core::project_apply {

namespace fs = std::filesystem;
using placement::DependencyRequest;
using resolution::SelectedSkill;

namespace {

[[noreturn]] void refuse(const std::string& message) { throw ServiceError::invalid_operation(message); }

using SkillIndex = foundation::containers::IdIndex<lock::ProjectLockedSkillEntry>;
using DependencyIndex = foundation::containers::IdIndex<DependencyRequest, &DependencyRequest::skill_id>;

// A linear look for the bundle members and overrides, which have no index here. The pointer leads
// into `entries`, is null when the id is absent, and names the first entry if several share the
// id.
template <typename Entry>
const Entry* find_by_id(const std::vector<Entry>& entries, std::string_view id) {
    const auto found = std::find_if(entries.begin(), entries.end(), [&](const Entry& entry) { return entry.id == id; });
    return found == entries.end() ? nullptr : &*found;
}

/// The members of every bundle that lists `id`, in bundle order, each with its bundle's id.
struct OwningMember {
    // Both point into the lock passed to owning_members, so the list must not outlive it.
    const lock::ProjectLockedBundleEntry* bundle;
    const lock::ProjectLockedBundleMember* member;
};

std::vector<OwningMember> owning_members(const lock::ProjectLock& lock, std::string_view id) {
    std::vector<OwningMember> owners;
    for (const lock::ProjectLockedBundleEntry& bundle : lock.bundles) {
        // A bundle adds at most one owner, while a skill listed by three bundles gets three.
        if (const lock::ProjectLockedBundleMember* member = find_by_id(bundle.members, id)) owners.push_back({&bundle, member});
    }
    return owners;
}

void refuse_modified(const std::string& id) {
    refuse("installed skill '" + id + "' was modified; restore or remove local edits before changing managed state");
}

bool same_requirement(const DependencyRequest* current, const std::optional<DependencyRequest>& expected) {
    // Absence on both sides is agreement: a plan may expect that a skill is not declared. Absence
    // on one side only is a change.
    if (current == nullptr || !expected) return current == nullptr && !expected;
    return current->origin == expected->origin &&
           foundation::containers::sorted_unique(current->groups) == foundation::containers::sorted_unique(expected->groups);
}

std::vector<DependencyRequest> current_dependencies(const fs::path& project_root) {
    // The checks word a project they cannot read or compose as invalid input.
    return config_as(ServiceError::Kind::Validation, [&] {
        const manifest::ProjectManifest manifest = manifest::load_project_manifest(project_root / model::kProjectManifestFileName);
        std::vector<DependencyRequest> requests;
        for (resolution::ProjectDependency& declared : resolution::load_project_dependencies(manifest, project_root)) {
            requests.push_back(std::move(declared.request));
        }
        return requests;
    });
}

/// The checks of one installed folder that a personal override governs.
void check_overridden(const std::string& id, const lock::ProjectLock& lock, const lock::ProjectLockedPersonalOverride& override_entry,
                      const fs::path& folder) {
    // One owner that forbids the override is enough to refuse. A skill that no bundle lists passes
    // the loop and is judged by its digest alone.
    for (const OwningMember& owner : owning_members(lock, id)) {
        if (!owner.member->overridable) {
            refuse("personal override '" + id + "' is no longer permitted by every bundle owner");
        }
    }
    // The folder must hold the override's content, not that of the lock entry or a bundle.
    if (!model::content_digest_matches(folder, override_entry.digest)) refuse_modified(id);
}

/// The digests recorded for an installed folder: its lock entry's, then every owning member's.
std::vector<std::string> recorded_digests(const std::string& id, const lock::ProjectLockedSkillEntry* entry,
                                          const lock::ProjectLock& lock) {
    std::vector<std::string> digests;
    // An editable skill adds no digest of its own; what its bundles recorded still counts.
    if (entry != nullptr && !entry->origin.is_editable_local()) {
        // Refused rather than skipped: a shorter list would let the folder pass without its own
        // entry being checked.
        if (!entry->resolved.checksum) {
            refuse("installed skill '" + id +
                   "' has no recorded integrity digest; regenerate the lock before changing managed state");
        }
        digests.push_back(*entry->resolved.checksum);
    }
    for (const OwningMember& owner : owning_members(lock, id)) digests.push_back(owner.member->digest);
    return digests;
}

/// `entry` is the lock's entry for `id`, or none.
void check_installed_folder(const std::string& id, const lock::ProjectLockedSkillEntry* entry, const lock::ProjectLock& lock,
                            const fs::path& folder, model::SignatureRecord* signatures, const HeldDigests& held) {
    // The user's own folder behind a link: its edits are the point, unless a bundle vouches for it.
    if (entry != nullptr && entry->origin.is_editable_local() && !lock.is_bundle_member(id)) return;
    // An override settles the matter alone. Going on would compare the folder with the bundles'
    // digests, which it is meant to differ from.
    if (const lock::ProjectLockedPersonalOverride* override_entry = find_by_id(lock.overrides, id)) {
        check_overridden(id, lock, *override_entry, folder);
        return;
    }
    // An id that the lock does not know yields an empty list; check_unmanaged_destinations is what
    // refuses such folders among the planned items.
    std::vector<std::string> digests = recorded_digests(id, entry, lock);
    if (model::has_conflicting_digests(digests)) {
        refuse("installed skill '" + id + "' has conflicting recorded ownership digests");
    }
    // Comes after the conflict test, which needs the full list. A digest already held for this id
    // is not compared again: with "A" recorded by the lock entry and by one bundle, a held "A"
    // removes both, while a held "B" removes neither.
    if (const auto found = held.find(id); found != held.end()) std::erase(digests, found->second);
    if (!model::digest_matches_all(digests, folder, signatures)) refuse_modified(id);
}

}  // namespace

std::vector<std::string> collect_affected_ids(const ProjectSkillPlan& plan) {
    std::vector<std::string> ids;
    for (const SelectedSkill& item : plan.items) ids.push_back(item.skill_id());
    ids.insert(ids.end(), plan.removals.begin(), plan.removals.end());
    // An id both placed and removed comes out once, and the order no longer depends on the plan's.
    return foundation::containers::sorted_unique(std::move(ids));
}

void check_manifest_expectations(const ProjectSkillPlan& plan, const fs::path& project_root) {
    // Leaves before the manifest is read, so a plan that expects nothing of it does not fail on
    // one that cannot be loaded.
    if (plan.manifest_expectations.empty()) return;
    const std::vector<DependencyRequest> current = current_dependencies(project_root);
    const DependencyIndex current_ids(current);
    for (const ManifestExpectation& expectation : plan.manifest_expectations) {
        // The lookup gives null for a skill the manifest does not declare, which agrees only with
        // an expectation that holds no requirement.
        if (!same_requirement(current_ids.find(expectation.skill_id), expectation.expected)) {
            refuse("manifest requirement for '" + expectation.skill_id + "' changed after planning; retry the operation");
        }
    }
}

void check_lock_expectations(const ProjectSkillPlan& plan, const lock::ProjectLock* lock) {
    if (lock == nullptr) {
        // A missing lock fits only a plan that expected no entries from it.
        if (!plan.expected_lock_entries.empty()) refuse("skills.lock changed after planning; retry the operation");
        return;
    }
    const auto refuse_changed = [](const std::string& id) {
        refuse("locked state for '" + id + "' changed after planning; retry the operation");
    };
    const SkillIndex current_ids(lock->skills);
    const SkillIndex expected_ids(plan.expected_lock_entries);
    for (const lock::ProjectLockedSkillEntry& expected : plan.expected_lock_entries) {
        const lock::ProjectLockedSkillEntry* current = current_ids.find(expected.id);
        // The entry is compared as a whole, so a difference outside its version or digest refuses
        // as well.
        if (current == nullptr || !(*current == expected)) refuse_changed(expected.id);
    }
    // The other direction: a planned skill that is locked now, though the plan expected no entry
    // for it. If the plan adds "x" and another run has locked "x" since, the loop above sees
    // nothing and this one refuses.
    for (const SelectedSkill& item : plan.items) {
        if (current_ids.find(item.skill_id()) != nullptr && expected_ids.find(item.skill_id()) == nullptr) {
            refuse_changed(item.skill_id());
        }
    }
}

// The views point into `plan` and `lock`, so both must outlive the result. Ids are not made
// unique: with "a" and "b" locked, "b" removed, and "a" and "c" planned, the result is "a", "a",
// "c".
std::vector<std::string_view> planned_skill_ids(const ProjectSkillPlan& plan, const lock::ProjectLock* lock) {
    std::vector<std::string_view> ids;
    if (lock != nullptr) {
        for (const lock::ProjectLockedSkillEntry& entry : lock->skills) {
            if (std::find(plan.removals.begin(), plan.removals.end(), entry.id) == plan.removals.end()) ids.push_back(entry.id);
        }
    }
    for (const SelectedSkill& item : plan.items) ids.push_back(item.skill_id());
    return ids;
}

void check_skill_folders_apart(const ProjectSkillPlan& plan, const lock::ProjectLock* lock) {
    std::vector<std::string_view> ids = planned_skill_ids(plan, lock);
    // Bundle members are added whatever the removals say, since those are applied to the lock's
    // skill entries only.
    if (lock != nullptr) {
        for (const lock::ProjectLockedBundleEntry& bundle : lock->bundles) {
            for (const lock::ProjectLockedBundleMember& member : bundle.members) ids.push_back(member.id);
        }
    }
    model::refuse_skill_inside_skill(std::move(ids));
}

void check_bundle_conflicts(std::span<const SelectedSkill> items, const lock::ProjectLock& lock) {
    for (const SelectedSkill& item : items) {
        const std::string& id = item.skill_id();
        const lock::ProjectLockedPersonalOverride* override_entry = find_by_id(lock.overrides, id);
        for (const OwningMember& owner : owning_members(lock, id)) {
            // Asked of each owner, before any digest: an override that one bundle forbids is
            // refused even where the item's content would match.
            if (override_entry != nullptr && !owner.member->overridable) {
                refuse("personal override '" + id + "' is not permitted by bundle '" + owner.bundle->id + "'");
            }
            // With an override, its digest replaces the member's: for a member at "A" overridden
            // by "B", the planned item must match "B", and one matching "A" is refused.
            const std::string& digest = override_entry != nullptr ? override_entry->digest : owner.member->digest;
            if (!locked_digest_matches(item, digest)) {
                refuse("individual skill '" + id + "' conflicts with installed bundle '" + owner.bundle->id + "'");
            }
        }
    }
}

void check_installed_integrity(std::span<const std::string> affected_ids, const lock::ProjectLock& lock,
                               const fs::path& skills_dir, model::SignatureRecord* signatures, const HeldDigests& held) {
    const SkillIndex locked(lock.skills);
    project_state::ListedChildren installed(skills_dir, affected_ids.size());
    for (const std::string& id : affected_ids) {
        const fs::path folder = skills_dir / id;
        // An id without a folder passes, as there are no local edits to lose.
        if (installed.occupied(folder)) check_installed_folder(id, locked.find(id), lock, folder, signatures, held);
    }
}

void check_retained_roots(std::span<const SelectedSkill> items, const std::optional<lock::ProjectLock>& retained,
                          const fs::path& project_root) {
    // Nothing retained means no earlier requirement to contradict.
    if (!retained) return;
    const SkillIndex retained_ids(retained->skills);
    for (const SelectedSkill& item : items) {
        const lock::ProjectLockedSkillEntry* entry = retained_ids.find(item.skill_id());
        if (entry == nullptr) continue;
        const std::string& version = item.resolved().version;
        // A lock entry's local origin is stored relative to the project, as placed_lock_entry
        // does, so it is resolved against the root before it is compared with the item's.
        const model::Origin locked = model::normalize_local_origin_path(entry->origin, project_root);
        // Both must agree: the same origin at another version is refused, and so is the same
        // version from an origin that is not equivalent.
        if (!model::origins_equivalent(locked, item.origin, version) || entry->resolved.version != version) {
            refuse("skill '" + item.skill_id() + "' is already required by retained roots with incompatible content");
        }
    }
}

void check_unmanaged_destinations(std::span<const SelectedSkill> items, const lock::ProjectLock* lock,
                                  const fs::path& skills_dir) {
    // Built only where there is a lock; the test of `lock` below guards each use of it.
    const std::optional<SkillIndex> locked =
        lock != nullptr ? std::optional<SkillIndex>(std::in_place, lock->skills) : std::nullopt;
    project_state::ListedChildren destinations(skills_dir, items.size());
    for (const SelectedSkill& item : items) {
        const std::string& id = item.skill_id();
        // A skill known to the lock, by its own entry or through a bundle, may be replaced.
        // Without a lock nothing is known, and each occupied destination is refused.
        if (lock && (locked->find(id) != nullptr || lock->is_bundle_member(id))) continue;
        if (destinations.occupied(skills_dir / id)) {
            refuse("installed destination for '" + id + "' is unmanaged; move or remove it before adding the skill");
        }
    }
}

}  // namespace plumewise::core::project_apply
