#pragma once

// The `skills.lock` at the root of a bundle archive: every member's digest and policy, and the
// release digest that condenses the bundle's identity and all members into one value.

#include <map>
#include <string>
#include <string_view>

#include "plumewise/core/bundles/bundle_manifest.hpp"
#include "plumewise/core/bundles/bundle_members.hpp"

namespace plumewise::core::bundles {

/// The format id of an archive lock.
inline constexpr std::string_view kBundleLockFormat = "plumewise-bundle-lock-v1";

struct BundleArchiveLockMember {
    std::string digest;  ///< as stored: current form, or the bare legacy form
    bool overridable = false;

    friend bool operator==(const BundleArchiveLockMember&, const BundleArchiveLockMember&) = default;
};

struct BundleArchiveLock {
    std::string format;
    std::string id;
    std::string version;
    std::string release_digest;  ///< 64 lower-case hex digits
    std::map<std::string, BundleArchiveLockMember> members;

    /// Same members (ids, digests, policies, in order) and the same release digest; `format`,
    /// `id` and `version` take no part.
    bool matches(const BundleArchiveLock& other) const;

    friend bool operator==(const BundleArchiveLock&, const BundleArchiveLock&) = default;
};

/// Which digest of each member's pair a lock is built from.
enum class DigestForm { Current, Legacy };

/// Reads a lock in any TOML layout; every key is required, other keys are skipped. Throws
/// a TOML read error.
BundleArchiveLock parse_bundle_archive_lock(std::string_view text);

/// The lock's text: the four texts in order, then one `[members.<id>]` table per member with
/// `digest` before `overridable`. Throws a TOML write error.
std::string render_bundle_archive_lock(const BundleArchiveLock& lock);

/// The lock of `bundle` over the resolved members, with the members' digests of `form`.
BundleArchiveLock build_bundle_archive_lock(const BundleDescriptor& bundle, const BundleMembers& members,
                                            DigestForm form);

/// SHA-256 over length-prefixed fields: the bundle format id, the id, the version, then per
/// member in byte order its id, its digest text as stored and "overridable" or "required".
std::string compute_release_digest(std::string_view id, std::string_view version,
                                   const std::map<std::string, BundleArchiveLockMember>& members);

}  // namespace plumewise::core::bundles
