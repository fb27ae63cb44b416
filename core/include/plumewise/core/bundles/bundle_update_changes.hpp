#pragma once

// What replacing an installed bundle release by another would change, member by member, as the
// update's preview and its JSON result show it.

#include <string>
#include <vector>

#include "plumewise/core/bundles/bundle_members.hpp"
#include "plumewise/core/lock/project_lock.hpp"

namespace plumewise::core::bundles {

struct BundleUpdateChanges {
    /// "add {id}", "remove {id}", "replace {id}" and "change policy {id}", ascending by bytes.
    std::vector<std::string> changes;
    /// The installed members no entry names, in the installed entry's order.
    std::vector<std::string> retained;

    friend bool operator==(const BundleUpdateChanges&, const BundleUpdateChanges&) = default;
};

/// Compares the installed entry's members with the `release` members: a member only in the
/// release is added, one only installed is removed, one whose digest no longer matches (either
/// digest form) is replaced, and one whose policy alone differs changes policy.
BundleUpdateChanges collect_bundle_update_changes(const lock::ProjectLockedBundleEntry& installed,
                                                  const BundleMembers& release);

}  // namespace plumewise::core::bundles
