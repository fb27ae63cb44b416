#pragma once

// Recording installed skills in a project: the dependency in skill-project.toml and its locked
// root entry in skills.lock beside it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/core/lock/project_lock.hpp"
#include "plumewise/core/model/origin.hpp"
#include "plumewise/core/model/skill_definition.hpp"

namespace plumewise::core::manifest {

/// Records `skill` as a root dependency of the project found at or above `project_root` (the
/// service's project root; none: the current folder): the manifest entry with its origin made portable, and a lock
/// entry of depth 0 with the id among the covered roots. Without `groups` an entry keeps the groups
/// it had. Both files change or neither does. Returns the warnings (a local folder outside the
/// project). Throws ServiceError: Io when the current folder cannot be read, Config otherwise.
std::vector<std::string> add_dependencies_to_manifest(const std::optional<std::filesystem::path>& project_root, const model::SkillDefinition& skill,
                                                      const std::vector<std::string>& groups);

/// A dependency that an applied plan records.
struct PlannedDependency {
    std::string id;
    model::Origin origin;
    std::vector<std::string> groups;
};

/// Puts each planned dependency into the project's manifest in order, replacing entries of the
/// same id; the lock is not touched. Throws ServiceError Validation with the manifest's error.
void write_manifest_dependencies(const std::filesystem::path& project_root,
                                 const std::vector<PlannedDependency>& dependencies);

/// The lock beside the manifest at `manifest_path`.
std::filesystem::path skills_lock_path(const std::filesystem::path& manifest_path);

/// True when there is no lock or no bundle of it owns the skill, so that its folder may go.
bool not_owned_by_bundle(const std::optional<lock::ProjectLock>& lock, std::string_view skill_id);

/// Whether a plan keeps a lock entry: its id is neither superseded nor `replaced_id`.
bool keeps_lock_entry(const lock::ProjectLockedSkillEntry& entry, const std::vector<std::string>& superseded_ids,
                      std::string_view replaced_id);

}  // namespace plumewise::core::manifest
