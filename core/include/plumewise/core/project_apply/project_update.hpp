#pragma once

// Updating a project's declared skills: the dependencies to update (all, or the one named) with
// their locked versions and the origins to resolve them with, planned against skills.lock like
// an add, then previewed or applied under the writer lease.

#include <filesystem>
#include <functional>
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

struct ProjectUpdateRequest {
    manifest::ProjectLocation project;
    std::optional<std::string> skill_id;  ///< none: every declared dependency
    /// The origin to resolve each dependency with, from its id, declared origin and locked version.
    UpdateOrigin update_origin;
    bool offline = false;
    /// Plan through a throwaway service (unless offline) and only run the apply's checks.
    bool preview = false;
    /// Told the plan before it is applied.
    std::function<void(const ClassifiedChanges&)> before_apply;
};

struct ProjectUpdateResult {
    /// None when the project declares nothing to update.
    std::optional<ClassifiedChanges> plan;
};

/// Updates the project's dependencies (all, or `skill_id` alone); `service` gives the service
/// when it is first needed, after the lock was read and every origin chosen. A real update
/// applies under a writer lease of its own and never reindexes. Throws ServiceError: Config
/// "Failed to load skill-project.toml: {error}", "skill-project.toml validation failed:
/// {problem}", "Failed to parse dependencies: {error}", "skills.lock not found. Run 'plumewise
/// project install' first.", "Failed to load skills.lock: {error}", planning's, the checks' and
/// the apply's; RequestRefusal "Skill '{id}' is not a declared dependency", "Skill '{id}' has no
/// locked version to update from"; and what `update_origin` throws.
ProjectUpdateResult update_project_skills(const ProjectUpdateRequest& request,
                                          const std::function<service::PlumewiseService&()>& service);

}  // namespace plumewise::core::project_apply
