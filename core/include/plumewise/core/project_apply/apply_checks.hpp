#pragma once

// The checks a project apply runs under the lease before it changes anything: that the manifest
// and the lock still say what planning read, that no bundle, local edit, retained root or stray
// folder stands against the plan. Each throws ServiceError InvalidOperation with its message
// unless noted.

#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/core/lock/project_lock.hpp"
#include "plumewise/core/project_apply/project_skill_plan.hpp"

namespace plumewise::core::model {
class SignatureRecord;
}

namespace plumewise::core::project_apply {

/// The ids of all items and removals, in byte order without repeats.
std::vector<std::string> collect_affected_ids(const ProjectSkillPlan& plan);

/// Every manifest entry the plan relies on is still the one planning saw (groups compared as
/// sets). Throws Validation when the manifest or its composed manifests cannot be read.
void check_manifest_expectations(const ProjectSkillPlan& plan, const std::filesystem::path& project_root);

/// Every lock entry planning read is still there unchanged, and every locked item was read;
/// `lock` is the current lock, or null when the project has none.
void check_lock_expectations(const ProjectSkillPlan& plan, const lock::ProjectLock* lock);
inline void check_lock_expectations(const ProjectSkillPlan& plan, const std::optional<lock::ProjectLock>& lock) {
    check_lock_expectations(plan, lock ? &*lock : nullptr);
}

/// The ids of the skills the project holds once the plan is applied, bundle members aside: the
/// lock's skills (null: none) but the plan's removals, and its items.
std::vector<std::string_view> planned_skill_ids(const ProjectSkillPlan& plan, const lock::ProjectLock* lock);

/// No skill the project holds once the plan is applied, a member of the lock's bundles included,
/// lies inside another's folder. Throws ServiceError Validation as model::refuse_skill_inside_skill.
void check_skill_folders_apart(const ProjectSkillPlan& plan, const lock::ProjectLock* lock);

/// An item that a bundle lists must carry the member's content, or that of a personal override
/// the bundle permits. Digest failures propagate.
void check_bundle_conflicts(std::span<const resolution::SelectedSkill> items, const lock::ProjectLock& lock);

/// The digest some installed folders were found holding under the change's lease, by skill id.
using HeldDigests = std::map<std::string, std::string, std::less<>>;

/// The installed folders of the affected skills still match every digest recorded for them;
/// editable local skills that no bundle owns are not checked. Digest failures propagate.
/// With `signatures`, a folder whose files keep their recorded signatures is not read; a digest
/// that `held` names for the folder is not checked again.
void check_installed_integrity(std::span<const std::string> affected_ids, const lock::ProjectLock& lock,
                               const std::filesystem::path& skills_dir, model::SignatureRecord* signatures = nullptr,
                               const HeldDigests& held = {});

/// An item that retained roots already require must be the content they locked.
void check_retained_roots(std::span<const resolution::SelectedSkill> items, const std::optional<lock::ProjectLock>& retained,
                          const std::filesystem::path& project_root);

/// No item may be placed over a folder (or link) that neither the lock (null: none) nor a bundle
/// accounts for.
void check_unmanaged_destinations(std::span<const resolution::SelectedSkill> items, const lock::ProjectLock* lock,
                                  const std::filesystem::path& skills_dir);
inline void check_unmanaged_destinations(std::span<const resolution::SelectedSkill> items,
                                         const std::optional<lock::ProjectLock>& lock, const std::filesystem::path& skills_dir) {
    check_unmanaged_destinations(items, lock ? &*lock : nullptr, skills_dir);
}

}  // namespace plumewise::core::project_apply
