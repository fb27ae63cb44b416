#pragma once

// Where a test steps into a global removal, to do what another writer or a failing disk would do
// at that moment.

#include <filesystem>
#include <functional>
#include <span>
#include <string>

#include "plumewise/core/project_apply/global_removal.hpp"

namespace plumewise::core::project_apply {

struct GlobalRemovalSeams {
    std::function<void()> before_lease;    ///< after the lock's bytes were kept, before the lease is taken
    std::function<void()> before_changes;  ///< after the journal and the registry backup, before any change
};

/// remove_global_skills with the seams called at their points.
ProjectRemovalPlan remove_global_skills(const std::filesystem::path& lock_path, const std::filesystem::path& skills_dir,
                                        std::span<const std::string> requested, const ProjectRemovalPlan& confirmed,
                                        service::SkillManagement& registry, const GlobalRemovalSeams& seams);

}  // namespace plumewise::core::project_apply
