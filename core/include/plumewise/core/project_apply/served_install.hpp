#pragma once

// Installing one skill into a served project: refused when the project already has it, resolved
// with its dependencies (a probe in a throwaway service first when its id is not known yet),
// then applied under the writer lease and reindexed.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/core/lock/project_lock.hpp"
#include "plumewise/core/model/origin.hpp"
#include "plumewise/core/placement/fetched_skill.hpp"
#include "plumewise/core/project_apply/project_add.hpp"
#include "plumewise/core/resolution/project_dependencies.hpp"
#include "plumewise/core/resolution/resolution_root.hpp"

namespace plumewise::core::service {
class PlumewiseService;
}

namespace plumewise::core::project_apply {

/// What the install read of the project before it changes anything.
struct ServedProjectView {
    std::optional<lock::ProjectLock> lock;
    std::vector<resolution::ProjectDependency> declared;
    std::uint32_t depth = 5;
};

struct ServedInstallRequest {
    model::Origin origin;
    std::vector<std::string> groups;
    ServedProjectView project;
};

struct ServedInstallResult {
    std::string id;
    std::string resolved_version;
};

/// Refuses a skill the project already has: one of the lock's covered roots, or one of the
/// project's declared dependencies. Throws RequestRefusal "Skill '{id}' is already installed".
void ensure_skill_not_installed(const std::optional<lock::ProjectLock>& lock,
                                std::span<const placement::DependencyRequest> declared, std::string_view skill_id);

/// The single root the request asks for, with no locked facts.
std::vector<resolution::ResolutionRoot> single_install_root(model::Origin origin, std::vector<std::string> groups,
                                                            std::optional<std::string> skill_id);

/// Installs the skill into the project at `project_root`; a failed reindex afterwards is only
/// logged. Throws RequestRefusal "Skill '{id}' is already installed" (before any fetch for a
/// repository skill, after the probe for the others); ServiceError: Validation "install resolved
/// no skill", "install root was not prepared", the probe's, the resolution's and the apply's.
ServedInstallResult install_served_skill(const ServedInstallRequest& request, const std::filesystem::path& project_root,
                                         service::PlumewiseService& service, const AddSeams& seams = {});

}  // namespace plumewise::core::project_apply
