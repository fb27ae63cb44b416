#pragma once

// Which installed bundles list a skill among their members: the owners whose policies and
// packaged contents decide what may happen to the skill's folder.

#include <string_view>
#include <vector>

#include "plumewise/core/lock/project_lock.hpp"

namespace plumewise::core::bundles {

/// A locked bundle that has the skill among its members, with that member's record.
struct BundleOwner {
    const lock::ProjectLockedBundleEntry* bundle;
    const lock::ProjectLockedBundleMember* member;
};

/// The owners of `skill_id` in the lock's bundle order; each points into `lock`.
std::vector<BundleOwner> bundle_owners(const lock::ProjectLock& lock, std::string_view skill_id);

/// The lock's first personal override of `skill_id`, or null.
const lock::ProjectLockedPersonalOverride* locked_personal_override(const lock::ProjectLock& lock,
                                                                    std::string_view skill_id);

}  // namespace plumewise::core::bundles
