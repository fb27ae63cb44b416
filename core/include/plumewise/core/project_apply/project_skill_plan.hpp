#pragma once

// What a caller hands to the project apply: the skills to place and to drop, and what its planning
// read of the manifest and the lock, so that the apply can refuse a project that changed since.

#include <optional>
#include <string>
#include <vector>

#include "plumewise/core/lock/project_lock.hpp"
#include "plumewise/core/placement/fetched_skill.hpp"
#include "plumewise/core/resolution/resolution_outcome.hpp"

namespace plumewise::core::project_apply {

/// The manifest entry that planning saw for one skill; none when the manifest had none.
struct ManifestExpectation {
    std::string skill_id;
    std::optional<placement::DependencyRequest> expected;
};

/// A prepared change to one project. Move-only: its items own their fetch workspaces.
struct ProjectSkillPlan {
    /// The skills to place, each with its place in the dependency graph.
    std::vector<resolution::SelectedSkill> items;
    /// Roots the new lock covers, appended to its `covered_roots`.
    std::vector<std::string> covered_roots;
    /// Entries recorded in skill-project.toml; the manifest is left alone when there are none.
    std::vector<placement::DependencyRequest> manifest_updates;
    /// Skills that leave the project.
    std::vector<std::string> removals;
    /// The lock entries planning read for the skills it touches.
    std::vector<lock::ProjectLockedSkillEntry> expected_lock_entries;
    std::vector<ManifestExpectation> manifest_expectations;
    /// The entries planning computed for skills that stay installed (new required-by and depths).
    std::optional<lock::ProjectLock> retained_lock;
    /// False: skills.lock is neither rebuilt nor written.
    bool write_lock = true;
    /// Items found under the lease already installed as planned: registered and locked as placed,
    /// but neither journalled nor copied again. In byte order.
    std::vector<std::string> kept;
};

/// What an apply changed, each list in byte order.
struct ProjectApplyResult {
    std::vector<std::string> placed;
    /// The plan's removals, also those left in place because a bundle owns them.
    std::vector<std::string> removals;

    friend bool operator==(const ProjectApplyResult&, const ProjectApplyResult&) = default;
};

}  // namespace plumewise::core::project_apply
