#pragma once

// The skills.lock an apply writes: what was locked, updated for the skills that stay, without
// the skills it replaced or dropped, plus an entry for every skill it placed.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "plumewise/core/lock/project_lock.hpp"
#include "plumewise/core/manifest/portable_paths.hpp"
#include "plumewise/core/resolution/resolution_outcome.hpp"

namespace plumewise::core::project_apply {

/// The entry of a placed item, its local origin made relative to the project, whose root is
/// given canonical (manifest::canonicalize_lenient), as made once for all of an apply's items, and
/// its path made canonical by `canonicalize`, shared by them too.
lock::ProjectLockedSkillEntry placed_lock_entry(const resolution::SelectedSkill& item, const std::filesystem::path& canonical_root,
                                                manifest::LenientCanonicalizer& canonicalize);

/// `current` (or a new lock when null) with its entries replaced by their `retained` counterparts,
/// the placed and removed ids dropped, and the `placed` entries appended in order, each merged
/// with a retained entry of its id (required-by united, the smaller depth); `covered_roots` appended.
lock::ProjectLock applied_lock(const lock::ProjectLock* current, const std::optional<lock::ProjectLock>& retained,
                         std::vector<lock::ProjectLockedSkillEntry> placed, std::span<const std::string> removals,
                         std::span<const std::string> covered_roots);

}  // namespace plumewise::core::project_apply
