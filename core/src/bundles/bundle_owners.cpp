/*
 * Finds who holds a skill in a loaded lock by linear scans over its bundles and its personal
 * overrides. Results are pointers into the lock passed in, so they stay valid only while that lock
 * lives and those lists are not changed.
 */
#include "plumewise/core/bundles/bundle_owners.hpp"

#include <algorithm>

namespace plumewise::core::bundles {

std::vector<BundleOwner> bundle_owners(const lock::ProjectLock& lock, std::string_view skill_id) {
    std::vector<BundleOwner> owners;
    for (const lock::ProjectLockedBundleEntry& bundle : lock.bundles) {
        // The scan stops at the first match, so a bundle yields at most one owner; owners come out
        // in lock order.
        const auto member = std::find_if(bundle.members.begin(), bundle.members.end(),
                                         [&](const lock::ProjectLockedBundleMember& m) { return m.id == skill_id; });
        if (member != bundle.members.end()) owners.push_back({&bundle, &*member});
    }
    return owners;
}

const lock::ProjectLockedPersonalOverride* locked_personal_override(const lock::ProjectLock& lock,
                                                                    std::string_view skill_id) {
    const auto found = std::find_if(lock.overrides.begin(), lock.overrides.end(),
                                    [&](const lock::ProjectLockedPersonalOverride& entry) { return entry.id == skill_id; });
    return found == lock.overrides.end() ? nullptr : &*found;
}

}  // namespace plumewise::core::bundles
