#pragma once

// A cached or downloaded bundle artifact opened for reading: the archive unpacked into a private
// temporary folder, and the member skills found in it with their content digests.
//
// This reader is still partial: it unpacks the archive safely and finds the members by their
// SKILL.md below `skills/`, but does not yet read the bundle's own manifest or prove its archive
// lock, so it knows neither the bundle's identity, its release digests nor member policies.

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "plumewise/core/storage/git_storage.hpp"

namespace plumewise::core::bundles {

/// A content digest in its current and legacy forms, computed together from one folder.
struct DigestPair {
    std::string current;  ///< "sha256-tree-v2:" and 64 hex digits
    std::string legacy;   ///< 64 hex digits

    friend bool operator==(const DigestPair&, const DigestPair&) = default;
};

/// One member skill of an opened archive.
struct BundleMemberSource {
    std::string id;
    std::filesystem::path path;  ///< the member's folder inside the extraction folder
    DigestPair digests;
};

/// An opened archive. Member folders stay readable exactly as long as the record lives.
struct BundleArchive {
    storage::TempCheckout extraction_dir;               ///< removed with the record
    std::map<std::string, BundleMemberSource> members;  ///< by member id, in byte order
};

/// Unpacks the archive into a new temporary folder with the safe ZIP extraction and collects as
/// members the folders `skills/{name}` and `skills/{scope}/{name}` that hold a SKILL.md file and
/// whose relative path is a valid skill id. Throws ServiceError: Io when the folder cannot be
/// made, the extraction's and the digests' errors unchanged; nothing is left behind on failure.
BundleArchive read_bundle_archive(const std::filesystem::path& archive);

/// True when `recorded` is exactly the pair's current digest, or its legacy one; a legacy match
/// emits the once-per-process legacy-digest warning.
bool digest_matches_with_legacy(const DigestPair& pair, std::string_view recorded);

}  // namespace plumewise::core::bundles
