#pragma once

// The repositories one command or one HTTP request may consult: their definitions by name, and
// the clients built for them on first use.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/core/manifest/repository_entry.hpp"
#include "plumewise/core/registry/client.hpp"
#include "plumewise/core/repository/client/repository_client.hpp"
#include "plumewise/core/repository_definition/repository_definition.hpp"
#include "plumewise/core/sources/marketplace_listing.hpp"

namespace plumewise::core::repository {

/// How the manager's clients reach the network and git; the defaults are the program's.
struct RepositoryClientOptions {
    registry::RegistryClientOptions registry;
    sources::ListingFetchOptions listing;
};

/// The clients built so far, by repository name.
struct RepositoryClientCache {
    std::shared_mutex mutex;
    std::map<std::string, RepositoryClientHandle> clients;
};

class RepositoryManager {
public:
    /// Sorts the definitions by ascending priority (stable) and keeps the first of each name, so
    /// the smallest priority number wins. `config_path` is the nearest `skill-project.toml` at or
    /// above the current folder, or empty.
    explicit RepositoryManager(std::vector<RepositoryDefinition> definitions, RepositoryClientOptions options = {});

    const std::filesystem::path& config_path() const { return config_path_; }
    void set_config_path(std::filesystem::path path) { config_path_ = std::move(path); }

    /// By name; the iteration order carries no meaning.
    const std::map<std::string, RepositoryDefinition>& definitions() const { return definitions_; }
    /// For the editing operations of the `repo` commands.
    std::map<std::string, RepositoryDefinition>& definitions() { return definitions_; }
    const std::shared_ptr<RepositoryClientCache>& client_cache() const { return clients_; }
    const RepositoryClientOptions& client_options() const { return options_; }

    /// Exact, case-sensitive lookup.
    std::optional<RepositoryDefinition> get_repository(std::string_view name) const;
    /// Every definition by ascending priority.
    std::vector<RepositoryDefinition> repositories_by_priority() const;

    /// The cached client of the repository, else one built now (a relative local path resolved
    /// against the folder of `config_path`, the credentials checked first) and cached. Throws
    /// ServiceError: Custom "Repository '{name}' not found", Validation with the check's
    /// message, or the build's error; nothing is cached then.
    RepositoryClientHandle get_client(const std::string& name) const;

private:
    std::filesystem::path config_path_;
    std::map<std::string, RepositoryDefinition> definitions_;
    std::shared_ptr<RepositoryClientCache> clients_ = std::make_shared<RepositoryClientCache>();
    RepositoryClientOptions options_;
};

/// The repository named "default", else the one with the smallest priority number.
std::optional<RepositoryDefinition> default_repository(const RepositoryManager& manager);

/// "default" becomes the default repository's name (ServiceError Config "No default repository
/// configured" when there is none); any other name is returned unchanged.
std::string resolve_repository_alias(const RepositoryManager& manager, const std::string& name);

/// The repository entries of the folder's `skill-project.toml` and every manifest it composes
/// (local paths made absolute against their manifest). Throws ServiceError.
std::vector<RepositoryDefinition> collect_manifest_repositories(const std::filesystem::path& project_folder);

/// The registry client of an http-registry definition. Throws ServiceError Custom
/// "HttpRegistry requires index_url", "index_url cannot be empty", "Invalid index_url format:
/// {error}".
registry::HttpRegistryClient http_registry_client_from_repository(const RepositoryDefinition& definition,
                                                                  const registry::RegistryClientOptions& options = {});

/// Throws ServiceError Validation "repository selected '{skill}@{selected}', but the downloaded
/// artifact declares version '{declared}'" unless the two texts are equal.
void check_artifact_version(std::string_view skill, std::string_view selected, std::string_view declared);

}  // namespace plumewise::core::repository
