#pragma once

// What the registry routes, the skill-versions route and the manifest add route share: the
// repositories the served project declares, and a sources manager made for one request only.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "plumewise/core/repository_definition/repository_definition.hpp"
#include "plumewise/core/sources/sources_manager.hpp"

namespace plumewise::server::handlers {

/// The repositories of the manifest at `project_file` and of the manifests it composes, by
/// ascending priority, the first of each name. A missing, unreadable or invalid manifest has
/// none. Throws HttpApiError 500 with the reason when a composed manifest cannot be loaded.
std::vector<core::repository::RepositoryDefinition> project_repositories(const std::filesystem::path& project_file);

/// The sources of the git-marketplace, zip-url and local repositories, in the given order, each
/// with the repository's name and priority; a git or zip-url source keeps a personal-token
/// credential (its variable name) and drops any other. http-registry repositories, and those whose
/// declared type and connection disagree, give none.
std::vector<core::sources::SourceDefinition> marketplace_sources(const std::vector<core::repository::RepositoryDefinition>& repositories);

/// A sources manager that lives for one request: bound to "sources.toml" in a fresh private
/// folder of the system's temporary folder (never written), which goes away with it on every
/// path, so that no two requests, and no other user, share a file.
class RequestSources {
public:
    /// Throws a sources error (kind Source) "Failed to create temp dir for sources: {error}" or
    /// "Failed to add source: {sources error}"; the folder is removed then.
    explicit RequestSources(const std::vector<core::sources::SourceDefinition>& definitions);

    core::sources::SourcesManager& manager() { return manager_; }
    const core::sources::SourcesManager& manager() const { return manager_; }
    const std::filesystem::path& folder() const { return folder_.path; }

    /// The sources by ascending priority, equal ones by name.
    std::vector<core::sources::SourceDefinition> by_priority() const;

    RequestSources(const RequestSources&) = delete;
    RequestSources& operator=(const RequestSources&) = delete;

private:
    struct RemovedFolder {
        std::filesystem::path path;
        RemovedFolder();
        ~RemovedFolder();
        RemovedFolder(const RemovedFolder&) = delete;
        RemovedFolder& operator=(const RemovedFolder&) = delete;
    };

    RemovedFolder folder_;
    core::sources::SourcesManager manager_;
};

/// RequestSources of `definitions`. Throws HttpApiError 500 "Failed to create sources manager:
/// {reason}".
std::unique_ptr<RequestSources> create_request_sources(const std::vector<core::sources::SourceDefinition>& definitions);

}  // namespace plumewise::server::handlers
