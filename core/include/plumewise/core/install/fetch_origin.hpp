#pragma once

// Fetching one origin into a private fetch workspace, publishing what was fetched into the shared
// content cache on the way so that later fetches and offline installs find it there; content the
// cache already holds is used where it lies. Publishing and recording git resolutions or ZIP
// validators are best effort: their failures are warnings.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "plumewise/core/model/origin.hpp"
#include "plumewise/core/placement/fetched_skill.hpp"
#include "plumewise/core/storage/git_storage.hpp"
#include "plumewise/foundation/http/client.hpp"

namespace plumewise::core::service {
class PlumewiseService;
}

namespace plumewise::core::repository {
class RepositoryManager;
}

namespace plumewise::core::install {

/// Where a fetch reads and writes, and how it reaches the outside.
struct FetchContext {
    std::filesystem::path cache_root;
    /// Relative local paths are taken from here; none: the current folder.
    std::optional<std::filesystem::path> project_root;
    /// None: no repositories are configured.
    const repository::RepositoryManager* repositories = nullptr;
    storage::GitStorage git;
    /// The client of ZIP URL downloads.
    foundation::http::ClientOptions http;

    /// The service's content cache, project root and repositories, with git and HTTP as the
    /// program runs them.
    static FetchContext for_service(const service::PlumewiseService& service);
};

/// The skill of `origin` in a new fetch workspace or in its content cache entry (an editable local
/// skill stays in its own folder), with the version it declares, the commit of a git origin, and
/// its content digest (none for an editable skill). On failure the workspace is gone. Throws
/// ServiceError.
placement::FetchedSkill fetch_origin_to_cache(const FetchContext& context, const model::Origin& origin);

}  // namespace plumewise::core::install
