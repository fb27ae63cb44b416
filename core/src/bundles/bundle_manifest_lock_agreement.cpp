/*
 * Compares the dependency ids of a bundle's manifest with the members its lock records, collecting
 * the ids without a member and refusing the manifest if there are any.
 */
#include "bundles/bundle_manifest_lock_agreement.hpp"

#include <string>
#include <vector>

#include "bundles/name_listing.hpp"
#include "plumewise/core/errors/errors.hpp"

namespace plumewise::core::bundles {

// Only this direction is checked: a member in the lock that the dependencies don't name is not
// reported. No dependencies give an empty list, which the refusal below accepts.
std::vector<std::string> unlocked_dependencies(const BundleDependencies& dependencies, const BundleArchiveLock& lock) {
    std::vector<std::string> unlocked;
    for (const auto& dependency : dependencies) {
        if (!lock.members.contains(dependency.first)) unlocked.push_back(dependency.first);
    }
    return unlocked;
}

void refuse_unlocked_dependencies(const BundleDependencies& dependencies, const BundleArchiveLock& lock) {
    const std::vector<std::string> unlocked = unlocked_dependencies(dependencies, lock);
    if (unlocked.empty()) return;
    throw ServiceError::validation("Bundle skill-project.toml declares dependencies its skills.lock does not record: " +
                                   capped_name_list(unlocked));
}

}  // namespace plumewise::core::bundles
