#pragma once

// What a dependency resolution hands to the project apply: every selected skill, installed into
// its own fetch workspace and ready to be placed, with its place in the dependency graph.

#include <cstdint>
#include <string>
#include <vector>

#include "plumewise/core/model/origin.hpp"
#include "plumewise/core/placement/fetched_skill.hpp"

namespace plumewise::core::resolution {

/// One skill the resolution selected. Move-only: it owns the installed skill's fetch workspace.
struct SelectedSkill {
    placement::InstalledSkill installed;
    /// The origin it was selected with: the root's, or the merge of every parent's constraint.
    model::Origin origin;
    std::vector<std::string> groups;
    /// The ids of the dependencies it declares, in ascending byte order.
    std::vector<std::string> dependencies;
    /// The ids of the parents that require it; empty for a root.
    std::vector<std::string> required_by;
    /// 0 for a root; a root's dependencies have depth 1.
    std::uint32_t depth = 0;

    const std::string& skill_id() const { return installed.skill_id; }
    const lock::Resolved& resolved() const { return installed.fetched.resolved; }
};

struct ResolutionOutcome {
    /// In selection order: roots first, then dependencies breadth-first.
    std::vector<SelectedSkill> selected;
    /// The installed ids of the roots, in root order.
    std::vector<std::string> root_ids;
    /// The repositories whose versions were refreshed during the run, in ascending order.
    std::vector<std::string> refreshed_repositories;
};

}  // namespace plumewise::core::resolution
