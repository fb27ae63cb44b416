#pragma once

// Where a test steps into a removal, to do what another writer or a failing disk would do at
// that moment.

#include <filesystem>
#include <functional>
#include <span>
#include <string>

#include "plumewise/core/project_apply/project_removal.hpp"

namespace plumewise::core::project_apply {

struct RemovalSeams {
    std::function<void()> between_plans;   ///< after the first plan, before the lease is taken
    std::function<void()> before_changes;  ///< after the journal, before the first file is written
};

/// remove_project_skills with the seams called at their points.
ProjectRemovalPlan remove_project_skills(const std::filesystem::path& project_root,
                                         const std::filesystem::path& skills_dir,
                                         std::span<const std::string> requested, const RemovalSeams& seams);

}  // namespace plumewise::core::project_apply
