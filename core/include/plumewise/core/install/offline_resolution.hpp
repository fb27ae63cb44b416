#pragma once

// Turning an origin into the revision to install from the content cache and the cached
// repository indexes alone, without network access.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "plumewise/core/model/origin.hpp"
#include "plumewise/foundation/semver/semver.hpp"

namespace plumewise::core::repository {
class RepositoryManager;
}

namespace plumewise::core::install {

struct OfflineResolution {
    std::string version;                    ///< repository origins only; empty otherwise
    std::optional<std::string> commit_id;   ///< git origins and git marketplace skills only
    friend bool operator==(const OfflineResolution&, const OfflineResolution&) = default;
};

struct OfflineContext {
    std::filesystem::path cache_root;
    /// None when no repository is configured.
    const repository::RepositoryManager* repositories = nullptr;
};

/// Throws ServiceError: InvalidOperation for a local origin, Config when a git ref was never
/// resolved online or a repository has no usable cached index, the file errors.
OfflineResolution resolve_origin_offline(const OfflineContext& context, const model::Origin& origin);

/// The highest satisfying version the repository's cached index lists (stable ones only without
/// a requirement); a requirement naming one exact version is returned without reading the
/// index. An index that records another writer than `expected_source` counts as missing, so
/// that a repository never gets the versions of another that had its name. Throws ServiceError
/// (Config with the remedy, Validation for an unusable version).
std::string resolve_version_from_cached_index(const std::filesystem::path& index_root, std::string_view repository,
                                              std::string_view skill,
                                              const std::optional<foundation::semver::VersionReq>& requirement,
                                              const std::optional<std::string>& expected_source = std::nullopt);

/// The version when it is a single safe path component; else ServiceError Validation
/// "repository advertised an unusable version '{version}': {error}".
std::string validate_advertised_version(std::string_view version);

}  // namespace plumewise::core::install
