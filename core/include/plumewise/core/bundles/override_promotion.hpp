#pragma once

// A personal override whose member only the removed bundle owned outlives the bundle: it becomes
// an ordinary direct dependency of the project, pointing at the user's own folder, as long as
// every skill it depends on is already locked from a compatible origin.

#include <filesystem>
#include <string>
#include <vector>

#include "plumewise/core/bundles/bundle_lock_state.hpp"
#include "plumewise/core/lock/project_lock.hpp"
#include "plumewise/core/model/origin.hpp"

namespace plumewise::core::bundles {

/// A personal override as the direct dependency it becomes.
struct PromotedOverride {
    std::string id;
    model::Origin origin;  ///< local, not editable, relative to the project where it lies inside it
    std::string name;
    std::string version;
    std::string digest;
    std::vector<std::string> dependencies;  ///< ascending, without repeats

    friend bool operator==(const PromotedOverride&, const PromotedOverride&) = default;
};

/// The personal overrides of `lock` whose member the bundle `bundle_id` alone lists, in lock order.
std::vector<lock::ProjectLockedPersonalOverride> promotion_candidates(const lock::ProjectLock& lock,
                                                                      const std::string& bundle_id);

/// Reads the override's folder (a relative origin lies below `project_root`): the name and version
/// of its SKILL.md and the dependencies of its own skill-project.toml, each of which must be
/// locked from an equivalent origin. Throws ServiceError: Io when SKILL.md cannot be read; Config
/// "Failed to load personal override dependencies for '{id}': {error}"; InvalidOperation "Cannot
/// remove bundle '{bundle_id}': personal override '{id}' requires dependencies missing from
/// skills.lock: {ids}", "... requires '{dependency}' missing from skills.lock" or "... requires
/// '{dependency}' from an origin or version incompatible with skills.lock"; digest failures.
PromotedOverride promote_personal_override(const std::filesystem::path& project_root, const lock::ProjectLock& lock,
                                           const lock::ProjectLockedPersonalOverride& candidate,
                                           const std::string& bundle_id);

/// Makes `promoted` a direct dependency in `state`: an inline `[dependencies]` entry, a lock
/// entry at depth 0 (its groups kept when one exists), a covered root, and no `[overrides]`
/// declaration. The lock's personal override entry stays for the caller to drop.
void apply_promoted_override(ProjectBundleState& state, const PromotedOverride& promoted);

}  // namespace plumewise::core::bundles
