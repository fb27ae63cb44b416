#pragma once

// The release digest covers only the members, not the archive's skill-project.toml, so the
// manifest is held to what the lock records instead.

#include <string>
#include <vector>

#include "plumewise/core/bundles/bundle_archive_lock.hpp"
#include "plumewise/core/bundles/bundle_manifest.hpp"

namespace plumewise::core::bundles {

/// The `[dependencies]` ids that `lock` records no member for, in byte order.
std::vector<std::string> unlocked_dependencies(const BundleDependencies& dependencies, const BundleArchiveLock& lock);

/// Refuses a manifest whose `[dependencies]` name a skill that `lock` records no member for.
/// Throws ServiceError Validation "Bundle skill-project.toml declares dependencies its
/// skills.lock does not record: {ids}" (see capped_name_list).
void refuse_unlocked_dependencies(const BundleDependencies& dependencies, const BundleArchiveLock& lock);

}  // namespace plumewise::core::bundles
