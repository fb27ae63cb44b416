#pragma once

// The signed digests the content cache keeps in its index: of its entries and of the local folders
// it fingerprints, one record per folder, so that concurrent
// processes never write the same record for different folders.

#include <filesystem>
#include <functional>
#include <string>

namespace plumewise::core::cache {

/// What a record's digest is, so that one folder's content digest and fingerprint never stand in
/// for each other.
enum class SignedKind { ContentDigest, SourceFingerprint };

/// The record file of `folder` below the cache's index: named by the hash of the kind and the
/// folder's path.
std::filesystem::path cache_signature_file(const std::filesystem::path& cache_root, SignedKind kind,
                                           const std::filesystem::path& folder);

/// model::signed_digest of `folder` with its record in the cache, which is written again when
/// the digest had to be computed.
std::string cached_signed_digest(const std::filesystem::path& cache_root, SignedKind kind,
                                 const std::filesystem::path& folder, const std::function<std::string()>& compute);

}  // namespace plumewise::core::cache
