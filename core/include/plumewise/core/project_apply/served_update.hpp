#pragma once

// Bringing declared skills of a served project up to date, each with its own outcome; a dry run
// plans the same way and writes nothing.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "plumewise/core/model/origin.hpp"
#include "plumewise/core/resolution/project_dependencies.hpp"

namespace plumewise::core::service {
class PlumewiseService;
}

namespace plumewise::core::project_apply {

/// One declared dependency to update, and the origin it is to resolve.
struct UpdateTarget {
    resolution::ProjectDependency entry;
    model::Origin desired;
};

struct SkillUpdateResult {
    std::string id;
    std::string outcome;  ///< "immutable", "error", "up_to_date", "updated" or "would_update"
    std::optional<std::string> reason;
    std::optional<std::string> resolved_version;

    friend bool operator==(const SkillUpdateResult&, const SkillUpdateResult&) = default;
};

/// Where a test steps into a real update.
struct UpdateSeams {
    /// After the plan is prepared, before the apply takes the writer lease.
    std::function<void()> between_plan_and_apply;
};

/// Where the served project keeps its files.
struct ServedFiles {
    std::filesystem::path project_file;
    std::filesystem::path project_root;
    std::filesystem::path skills_dir;
};

/// One result per target, sorted by id; a real update applies under the writer lease and then
/// reindexes. Never throws for a target's failure: it becomes that target's "error" result with
/// the failure's display text.
std::vector<SkillUpdateResult> update_served_skills(const std::vector<UpdateTarget>& targets, bool check,
                                                    const ServedFiles& files, service::PlumewiseService& service,
                                                    const UpdateSeams& seams = {});

}  // namespace plumewise::core::project_apply
