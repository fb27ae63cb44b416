#pragma once

// Whether a bundle release may be laid over the skills a project has now: the members it
// replaces or drops must carry no local edits, and the members it installs must agree with
// other bundles, with individually required skills and with folders already in place.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/core/bundles/bundle_archive.hpp"
#include "plumewise/core/lock/project_lock.hpp"
#include "plumewise/core/manifest/project_manifest.hpp"

namespace plumewise::core::bundles {

/// The keys of the manifest's `dependencies` from which `skill_id` is reached through the lock's
/// dependency lists (a root reaches itself), in ascending order.
std::vector<std::string> roots_requiring_skill(const manifest::ProjectManifest& manifest, const lock::ProjectLock& lock,
                                               std::string_view skill_id);

/// Refuses to touch the folder of `skill_id` when it exists and no longer matches the member's
/// `digest` (either form): ServiceError InvalidOperation "Skill '{id}' is locally modified;
/// Plumewise will not replace or delete it". A missing folder passes.
void ensure_member_not_modified(const std::filesystem::path& skills_dir, const std::string& skill_id,
                                std::string_view digest);

/// Checks the release in `archive` against the project; `installed` is the lock's entry of the
/// same bundle, or null when it is not installed. Writes nothing. Throws ServiceError
/// InvalidOperation naming the first conflicting member, or a digest computation's error;
/// Validation as model::refuse_skill_inside_skill when a member would lie inside another skill's
/// folder, or another skill inside a member's.
void check_bundle_member_conflicts(const std::filesystem::path& skills_dir, const BundleArchive& archive,
                                   const lock::ProjectLockedBundleEntry* installed,
                                   const manifest::ProjectManifest& manifest, const lock::ProjectLock& lock);

}  // namespace plumewise::core::bundles
