#pragma once

// A bundle release as one ZIP file: `skill-project.toml` and `skills.lock` at its root, then
// every member's files below `skills/<member id>/`. Reading unpacks it into a private temporary
// folder and proves the lock against the unpacked members.

#include <filesystem>
#include <string_view>

#include "plumewise/core/bundles/bundle_manifest.hpp"
#include "plumewise/core/bundles/bundle_members.hpp"
#include "plumewise/core/lock/project_lock.hpp"
#include "plumewise/core/storage/git_storage.hpp"

namespace plumewise::core::bundles {

/// An opened and verified archive. Member folders stay readable exactly as long as the record
/// lives.
struct BundleArchive {
    BundleDescriptor bundle;
    DigestPair release_digests;           ///< of the lock rebuilt from current and legacy digests
    storage::TempCheckout extraction_dir;  ///< removed with the record
    BundleMembers members;                ///< inside `extraction_dir`/skills
};

/// Unpacks the archive with the safe ZIP extraction into a new owner-named scratch folder in the
/// system's temporary folder (storage::create_package_scratch), reads its manifest, resolves the members and proves the archive's lock
/// against them (current digests first, then legacy ones with a once-per-process warning).
/// Throws ServiceError: Io when the folder cannot be made; Validation "Bundle archive is missing
/// root skill-project.toml", "... skills.lock", "Invalid bundle skills.lock: ...", "Bundle
/// skills.lock does not match bundle identity and version", "Bundle contents do not match the
/// digests in skills.lock", then "Bundle archive holds entries no member declares: ..." and
/// "Bundle skill-project.toml declares dependencies its skills.lock does not record: ...";
/// the extraction's, manifest's and resolution's errors unchanged.
/// Nothing is left behind on failure.
BundleArchive read_bundle_archive(const std::filesystem::path& archive);

/// True when `recorded` is exactly the pair's current digest, or its legacy one; a legacy match
/// emits the once-per-process legacy-digest warning.
bool digest_matches_with_legacy(const DigestPair& pair, std::string_view recorded);

/// Proves that a cached archive holds the release a project lock entry records: the same
/// members with matching digests and policies, id, version and release digest. Throws
/// ServiceError Validation "Locked bundle '{id}@{version}' does not match its cached artifact".
void verify_locked_bundle_against_artifact(const BundleArchive& archive, const lock::ProjectLockedBundleEntry& entry);

}  // namespace plumewise::core::bundles
