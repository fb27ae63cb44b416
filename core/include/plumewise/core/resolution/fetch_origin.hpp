#pragma once

// Fetching one origin into a private fetch workspace, publishing what was fetched into the shared
// content cache on the way so that later fetches and offline installs find it there. Publishing
// and recording git resolutions or ZIP validators are best effort: their failures are warnings.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "plumewise/core/origin.hpp"
#include "plumewise/core/resolution/install_records.hpp"
#include "plumewise/core/storage/git_storage.hpp"
#include "plumewise/framework/http/client.hpp"

namespace plumewise::core::resolution {

/// What the repository road needs of the configured repositories.
class RepositoryPackages {
public:
    virtual ~RepositoryPackages() = default;
    /// The repository a name stands for ("default" for the default repository). Throws ServiceError.
    virtual std::string resolve_alias(std::string_view repo) const = 0;
    /// The version of `skill` to install, chosen from the repository's cached index below
    /// `cache_root` (never refreshed here). Throws ServiceError.
    virtual std::string select_version(const std::filesystem::path& cache_root, std::string_view repo,
                                       std::string_view skill, const std::optional<semver::VersionReq>& requirement) const = 0;
    /// The package archive's bytes. Throws ServiceError; its text ends up in "Failed to download
    /// package: {error}".
    virtual std::string download_skill(std::string_view repo, std::string_view skill, std::string_view version) const = 0;
};

/// Where a fetch reads and writes, and how it reaches the outside.
struct FetchContext {
    std::filesystem::path cache_root;
    /// Relative local paths are taken from here; none: the current folder.
    std::optional<std::filesystem::path> project_root;
    /// None: no repositories are configured.
    const RepositoryPackages* repositories = nullptr;
    storage::GitStorage git;
    /// The client of ZIP URL downloads.
    framework::http::ClientOptions http;
};

/// The skill of `origin` in a new fetch workspace (an editable local skill stays in its own
/// folder), with the version it declares, the commit of a git origin, and its content digest
/// (none for an editable skill). On failure the workspace is gone. Throws ServiceError.
FetchedSkill fetch_origin_to_cache(const FetchContext& context, const Origin& origin);

/// Refuses a downloaded package that declares another version than the one selected: ServiceError
/// Validation "repository selected '{skill}@{selected}', but the downloaded artifact declares version
/// '{declared}'". Versions are compared as texts.
void check_artifact_version(std::string_view skill, std::string_view selected, std::string_view declared);

}  // namespace plumewise::core::resolution
