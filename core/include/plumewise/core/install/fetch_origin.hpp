#pragma once

// Fetching one origin into a private fetch workspace, publishing what was fetched into the shared
// content cache on the way so that later fetches and offline installs find it there; content the
// cache already holds is used where it lies. Publishing and recording git resolutions or ZIP
// validators are best effort: their failures are warnings.

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "plumewise/core/install/new_source.hpp"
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

/// The commits the refs of git remotes named when one operation asked, so that it asks each
/// remote about each ref once, however many skills come from there.
class GitRefMemo {
public:
    std::optional<std::string> find(const std::string& url, const std::string& ref_key) const;
    void remember(const std::string& url, const std::string& ref_key, const std::string& commit);

private:
    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, std::string> commits_;
};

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
    /// The lock's facts of the skill a locked install restores, and the label its refusals name:
    /// a git marketplace's skill is fetched at the locked catalogue commit, and a ZIP URL whose
    /// content differs from the lock records nothing. None: the fetch takes what the origin gives.
    struct Locked {
        std::string label;
        lock::Resolved facts;
        /// A ZIP URL whose content differs from the lock is restored from a cached artifact
        /// holding the locked content where there is one (`--lock`), instead of refused.
        bool cached_content = false;
    };
    std::optional<Locked> locked;
    /// The refs resolved so far by the operation this fetch is part of; none: each fetch asks.
    GitRefMemo* git_refs = nullptr;
    /// The origin was named by the user just now: a git tree whose skills lie below its root is
    /// refused unless the origin names one's folder.
    NewSource new_source = NewSource::None;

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
