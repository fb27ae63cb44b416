#pragma once

// What the plans of project changes share: reading the project as they plan, and filling a
// project plan with what its lock said.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "plumewise/core/lock/project_lock.hpp"
#include "plumewise/core/model/origin.hpp"
#include "plumewise/core/project_apply/project_skill_plan.hpp"
#include "plumewise/core/resolution/dependency_resolution.hpp"
#include "plumewise/core/resolution/project_dependencies.hpp"

namespace plumewise::core::service {
class PlumewiseService;
}

namespace plumewise::core::project_apply {

/// skills.lock of the project; any failure to read it, a missing file included, is no lock.
std::optional<lock::ProjectLock> load_lock_or_none(const std::filesystem::path& project_root);

/// The resolved facts of every locked skill by id; empty without a lock.
resolution::LockedFacts locked_facts_of(const std::optional<lock::ProjectLock>& lock);

/// The requests of the declared dependencies.
std::vector<placement::DependencyRequest> requests_of(const std::vector<resolution::ProjectDependency>& declared);

/// The manifest entry of `id` as planning read it (none when not declared).
ManifestExpectation expectation_of(const std::string& id, const std::vector<resolution::ProjectDependency>& declared);

/// Records in `plan` the lock planning read: every entry as expected, the entries that replacing
/// `roots` leaves orphaned (and that are not among `placed`) as removals, and the rest with its
/// ownership recomputed as the retained lock.
void note_planned_lock(ProjectSkillPlan& plan, const lock::ProjectLock& lock, const std::vector<std::string>& roots,
                       std::span<const resolution::SelectedSkill> placed);

/// Whether the installed folder of skill `id` still is what `entry` locked: for an editable
/// local skill a link to its source folder, else content matching the locked checksum. A digest
/// that cannot be computed is a mismatch.
bool installed_folder_matches(const std::string& id, const model::Origin& origin, const lock::ProjectLockedSkillEntry& entry,
                              const std::filesystem::path& skills_dir);

/// The reindex after an apply changed the installed skills; a failure is only logged.
void reindex_after_apply(const service::PlumewiseService& service);

}  // namespace plumewise::core::project_apply
