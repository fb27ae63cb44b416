#pragma once

// Preparing the reset of a personal override: the checks that must all pass before the bundle
// member's locked content may replace the user's own folder. Nothing is written here.

#include <filesystem>
#include <optional>
#include <string>

#include "plumewise/core/bundles/bundle_context.hpp"
#include "plumewise/core/bundles/bundle_lock_state.hpp"
#include "plumewise/core/lock/project_lock.hpp"

namespace plumewise::core::bundles {

/// What resetting one personal override restores, and the project state it was checked against.
struct OverrideResetPlan {
    BundleLockState state;
    lock::ProjectLockedPersonalOverride locked_override;  ///< the lock's entry for the override
    std::filesystem::path artifact;                 ///< the cached archive of the first owning bundle
    std::string member_digest;                      ///< that bundle's locked digest of the member
};

/// The plan for resetting the override of `skill_id`, or none when the project has no override of
/// it. Throws ServiceError: the identifier's, the project files' and the digests' failures;
/// Config when manifest and lock disagree about the override, the recorded artifact path leaves
/// the project, or the cached archive lacks the member or holds other content; InvalidOperation
/// when no locked bundle owns the member, the owners select different contents or the installed
/// folder was edited; the managed gate's refusal.
std::optional<OverrideResetPlan> prepare_override_reset(const BundleContext& context, const std::string& skill_id);

}  // namespace plumewise::core::bundles
