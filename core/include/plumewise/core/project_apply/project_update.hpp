#pragma once

// Updating a project's declared skills: the dependencies to update (all, or the one named) with
// their locked versions and the origins to resolve them with, planned against skills.lock like
// an add, then previewed or applied under the writer lease.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "plumewise/core/manifest/project_location.hpp"
#include "plumewise/core/project_apply/change_plan.hpp"
#include "plumewise/core/project_apply/global_update.hpp"

namespace plumewise::core::service {
class PlumewiseService;
}

namespace plumewise::core::project_apply {

/// What an update starts from: the project and one request per dependency to update, by id.
struct ProjectUpdateScope {
    std::filesystem::path project_root;
    std::filesystem::path lock_path;
    std::pair<std::uint32_t, bool> depth;  ///< the install depth and the transitive switch
    std::vector<ChangeRequest> requests;
};

/// Reads the project, selects its dependencies (all, or `skill_id` alone) and asks
/// `update_origin` for each one's origin. None when the project declares nothing to update.
/// Throws ServiceError: Config "Failed to load skill-project.toml: {error}", "skill-project.toml
/// validation failed: {problem}", "Failed to parse dependencies: {error}", "skills.lock not found.
/// Run 'plumewise project install' first.", "Failed to load skills.lock: {error}";
/// RequestRefusal "Skill '{id}' is not a declared dependency", "Skill '{id}' has no locked version
/// to update from"; and what `update_origin` throws.
std::optional<ProjectUpdateScope> load_project_update_scope(const manifest::ProjectLocation& project,
                                                           const std::optional<std::string>& skill_id,
                                                           const UpdateOrigin& update_origin);

/// Plans the update; a `preview` resolves through a throwaway service (unless offline) and runs
/// the apply's checks without changing anything. Throws ServiceError: planning's and the checks'.
ClassifiedChanges plan_project_update(const ProjectUpdateScope& scope, service::PlumewiseService& service, bool preview,
                                      bool offline);

/// Applies a plan that was not a preview under a writer lease of its own. Never reindexes.
/// Throws ServiceError: the apply's.
void apply_project_update(ClassifiedChanges plan, service::PlumewiseService& service,
                          const std::filesystem::path& project_root);

}  // namespace plumewise::core::project_apply
