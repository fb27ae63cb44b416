#pragma once

// Working out a bundle's complete member set in a folder that holds one sub-folder per skill:
// the declared members and every skill their own `skill-project.toml` files reach, each checked
// against the version its dependency asks for and given its content digests.

#include <filesystem>
#include <map>
#include <string>

#include "plumewise/core/bundles/bundle_manifest.hpp"

namespace plumewise::core::bundles {

/// A content digest in its current and legacy forms, computed together from one folder.
struct DigestPair {
    std::string current;  ///< "sha256-tree-v2:" and 64 hex digits
    std::string legacy;   ///< 64 hex digits

    friend bool operator==(const DigestPair&, const DigestPair&) = default;
};

/// Both digests of `folder`, current first; the digests' errors unchanged.
DigestPair digest_pair_of(const std::filesystem::path& folder);

/// One resolved member.
struct BundleMemberSource {
    std::string id;
    std::filesystem::path path;  ///< the root joined with the id (scope/name nests)
    DigestPair digests;
    bool overridable = false;  ///< false for members reached only through other members

    friend bool operator==(const BundleMemberSource&, const BundleMemberSource&) = default;
};

using BundleMembers = std::map<std::string, BundleMemberSource>;

/// The members below `root`, breadth first from the declared members in byte order; a skill that
/// a member's own `skill-project.toml` lists joins as a required member, each id visited once.
/// `bundle` and `dependencies` must have passed `check_bundle_format`. Reads files only.
/// Throws ServiceError: Validation with the member's missing SKILL.md, bad requirement,
/// frontmatter, version or dependency manifest; Io for read failures; the skill-id and digest
/// errors unchanged.
BundleMembers load_bundle_member_manifests(const std::filesystem::path& root, const BundleDescriptor& bundle,
                                           const BundleDependencies& dependencies);

}  // namespace plumewise::core::bundles
