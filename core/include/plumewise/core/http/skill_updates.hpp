#pragma once

// Bringing declared skills of the served project up to date, each with its own outcome; a dry
// run plans the same way and writes nothing.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "plumewise/core/resolution/project_dependencies.hpp"
#include "plumewise/core/http/server_state.hpp"
#include "plumewise/core/model/origin.hpp"

namespace plumewise::core::http {

/// One declared dependency to update, and the origin it is to resolve.
struct UpdateTarget {
    resolution::ProjectDependency entry;
    Origin desired;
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

/// One result per target, sorted by id. Never throws for a target's failure: it becomes that
/// target's "error" result with the failure's display text.
std::vector<SkillUpdateResult> apply_skill_updates(const std::vector<UpdateTarget>& targets, bool check,
                                                   const ServerState& state, const UpdateSeams& seams = {});

}  // namespace plumewise::core::http
