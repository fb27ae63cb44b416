#pragma once

// The signed digests the content cache keeps in its index: of its entries and of the local folders
// it fingerprints, one record per folder, so that concurrent
// processes never write the same record for different folders.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "plumewise/core/model/tree_signatures.hpp"

namespace plumewise::core::cache {

/// What a record's digest is, so that one folder's content digest and fingerprint never stand in
/// for each other.
enum class SignedKind { ContentDigest, SourceFingerprint };

/// The record file of `folder` below the cache's index: named by the hash of the kind and the
/// folder's path.
std::filesystem::path cache_signature_file(const std::filesystem::path& cache_root, SignedKind kind,
                                           const std::filesystem::path& folder);

/// model::signed_digest of `folder` with its record in the cache, which is written again when
/// the digest had to be computed. A record that holds by its folders' and files' stats alone
/// (model::still_holds_by_stat) is trusted without listing the folder.
std::string cached_signed_digest(const std::filesystem::path& cache_root, SignedKind kind,
                                 const std::filesystem::path& folder, const std::function<std::string()>& compute);

/// The record entry of `folder` when it still holds by stats alone; none otherwise, for the
/// caller to take the folder's signatures and go on as cached_signed_digest does.
std::optional<model::SignedDigest> holding_record(const std::filesystem::path& cache_root, SignedKind kind,
                                                  const std::filesystem::path& folder);

/// A digest, with the record entry that vouches for it: a later step checks the folder by that
/// instead of reading the record again. None where the folder could not be signed.
struct CachedDigest {
    std::string digest;
    std::optional<model::SignedDigest> record;
};

/// The same with the folder's signatures taken by the caller just now (none: not to be had);
/// taken with their folders', the record then lets a later check go by stats alone.
CachedDigest cached_signed_digest(const std::filesystem::path& cache_root, SignedKind kind, const std::filesystem::path& folder,
                                  std::optional<model::TreeSignatures> now, const std::function<std::string()>& compute);

}  // namespace plumewise::core::cache
