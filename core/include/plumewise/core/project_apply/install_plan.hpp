#pragma once

// The plan of `project install`: which declared dependencies the group options select, and the
// skills that install them, pinned to skills.lock wherever it records them and resolved afresh
// only where it does not.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "plumewise/core/lock/project_lock.hpp"
#include "plumewise/foundation/containers/id_index.hpp"
#include "plumewise/core/resolution/project_dependencies.hpp"
#include "plumewise/core/project_apply/project_skill_plan.hpp"
#include "plumewise/core/service/plumewise_service.hpp"

namespace plumewise::core::project_apply {

using resolution::ProjectDependency;

/// The dependencies in at least one `only` group and in none of the `without` groups, in their
/// order; a dependency without groups is in the group "default". Throws RequestRefusal "unknown
/// dependency group '{name}'" for a name no dependency declares.
std::vector<ProjectDependency> select_dependency_groups(const std::vector<ProjectDependency>& declared,
                                                        const std::optional<std::vector<std::string>>& only,
                                                        const std::optional<std::vector<std::string>>& without);

/// Every dependency must be locked with the origin the manifest declares and with the evidence
/// an install checks (a checksum unless editable, a commit for git). Throws ServiceError Config.
void require_lock_integrity(const std::vector<lock::ProjectLockedSkillEntry>& entries,
                            const std::vector<ProjectDependency>& dependencies,
                            const std::filesystem::path& project_root);

/// When the lock's entries (`locked`) have one for the dependency, appends it to `locked_roots`
/// and answers false; otherwise answers true.
bool take_locked_dependency(const foundation::containers::IdIndex<lock::ProjectLockedSkillEntry>& locked, std::vector<ProjectDependency>& locked_roots,
                            const ProjectDependency& dependency);

struct InstallPlanInput {
    std::vector<ProjectDependency> selected;
    std::filesystem::path project_root;
    const lock::ProjectLock* lock = nullptr;  ///< none: the project has no skills.lock yet
    std::uint32_t install_depth = 5;
    bool skip_transitive = false;
    bool offline = false;
    bool exactly_locked = false;  ///< --lock: refuse anything the lock does not cover
};

struct InstallPlan {
    /// The nodes as items, the new roots, the lock snapshot, the root entries and the base lock.
    ProjectSkillPlan apply;
    std::vector<std::string> refreshed_repositories;
    /// Every selected dependency was served from the lock.
    bool lock_only = false;
};

/// Plans the install of `input.selected`, resolving through `resolver`. Throws ServiceError:
/// Config for the lock's refusals, the offline rule, an incompatible merge and skip_transitive;
/// the resolution's.
InstallPlan plan_dependency_install(const InstallPlanInput& input, service::PlumewiseService& resolver);

}  // namespace plumewise::core::project_apply
