#pragma once

// Adding skills to a project: the origins resolved with their dependencies, refused where the
// manifest already declares them (unless forced), labelled per root against skills.lock, and
// applied under the writer lease, or only checked for a dry run.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "plumewise/core/model/origin.hpp"
#include "plumewise/core/project_apply/apply_seams.hpp"
#include "plumewise/core/project_apply/change_plan.hpp"

namespace plumewise::core::service {
class PlumewiseService;
}

namespace plumewise::core::project_apply {

struct ProjectAddRequest {
    std::filesystem::path project_root;
    std::vector<model::Origin> origins;
    std::vector<std::string> groups;
    bool force = false;
    bool offline = false;
    /// Resolve through a throwaway service (unless offline) and only check the plan.
    bool dry_run = false;
};

/// Where a test steps into a project add.
struct AddSeams {
    std::function<void()> between_plan_and_apply;  ///< after planning, before the writer lease
    ApplySeams apply;
};

/// One planned root of an add, with the repositories its resolution refreshed.
struct ProjectAddTarget {
    PlannedChange change;
    std::vector<std::string> refreshed_repositories;
};

/// Plans and, unless a dry run, applies the addition; one target per planned root, in root order.
/// Never reindexes. Throws RequestRefusal "Skill '{id}' is already declared. Use --force to
/// replace it."; ServiceError: Config "Failed to load skill-project.toml: {error}", those of
/// planning and of the apply.
std::vector<ProjectAddTarget> add_project_skills(const ProjectAddRequest& request, service::PlumewiseService& service,
                                                 const AddSeams& seams = {});

/// Refuses, before anything is searched, a repository skill the manifest declares under its whole
/// id or its last segment. Throws RequestRefusal, or ServiceError Config for an unreadable manifest.
void refuse_declared_repository_skill(const std::filesystem::path& project_root, const std::string& skill);

}  // namespace plumewise::core::project_apply
