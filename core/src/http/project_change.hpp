#pragma once

// What the install and update endpoints share: reading the served project as they plan, and
// filling a project plan with what its lock said.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "plumewise/core/resolution/project_dependencies.hpp"
#include "plumewise/core/lock/project_lock.hpp"
#include "plumewise/core/manifest/project_manifest.hpp"
#include "plumewise/core/project_apply/project_skill_plan.hpp"
#include "plumewise/core/resolution/dependency_resolution.hpp"

namespace plumewise::core::service {
class PlumewiseService;
}

namespace plumewise::core::http {

/// skills.lock of the project; any failure to read it, a missing file included, is no lock.
std::optional<lock::ProjectLock> load_lock_or_none(const std::filesystem::path& project_root);

/// The resolved facts of every locked skill by id; empty without a lock.
resolution::LockedFacts locked_facts_of(const std::optional<lock::ProjectLock>& lock);

/// The `[tool.plumewise]` install depth, 5 without a tool table.
std::uint32_t install_depth_of(const manifest::ProjectManifest& manifest);

/// The requests of the declared dependencies.
std::vector<placement::DependencyRequest> requests_of(const std::vector<resolution::ProjectDependency>& declared);

/// The manifest entry of `id` as planning read it (none when not declared).
project_apply::ManifestExpectation expectation_of(const std::string& id,
                                                  const std::vector<resolution::ProjectDependency>& declared);

/// Records in `plan` the lock planning read: every entry as expected, the entries that replacing
/// `roots` leaves orphaned (and that the plan does not place again) as removals, and the rest with
/// its ownership recomputed as the retained lock.
void note_planned_lock(project_apply::ProjectSkillPlan& plan, const lock::ProjectLock& lock,
                       const std::vector<std::string>& roots);

/// The reindex after an apply changed the installed skills; a failure is only logged.
void reindex_after_apply(const service::PlumewiseService& service);

}  // namespace plumewise::core::http
