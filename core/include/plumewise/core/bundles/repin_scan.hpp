#pragma once

// The re-pin scan of a project: every legacy content digest its lock and bundle history record,
// each proven again from the installed content or the cached bundle artifact, and the cached
// artifacts whose own lock still declares legacy digests.

#include <filesystem>

#include "plumewise/core/lock/repin_plan.hpp"

namespace plumewise::core::bundles {

/// The project's re-pin plan, reading files only: skill records, then bundle records (the
/// recorded release digest proven from the recorded member digests, each legacy member proven
/// from its installed folder or, when it carries a personal override, from the cached
/// artifact, the new release digest derived from the new member digests), then override
/// records, all in lock order, then bundle-history records in key order; and the legacy
/// artifacts among `.plumewise/bundles/*.zip` and the artifacts the lock and the declarations
/// name. A problem with one record is that record's error. A bundle entry whose artifact path
/// leaves the project gets the confinement's error and nothing outside the project is read.
/// Throws ServiceError: Config "Failed to read {path}: {error}" for an unloadable skills.lock,
/// "Invalid {path}: {error}" for unparsable bundle history or declarations; Io when one of them
/// or the artifact folder cannot be read.
lock::RepinPlan verify_cached_bundle_artifacts(const std::filesystem::path& project_root,
                                               const std::filesystem::path& skills_dir);

}  // namespace plumewise::core::bundles
