/*
 * Keeps repository definitions by name and turns a name into a client, which is cached and shared
 * by later requests for that name. A request goes from the cache to the definitions, then through
 * local path resolution and validation, and only then is a client built. The cache sits behind a
 * reader-writer mutex, while the definitions are filled in the constructor and only read by the
 * lookups. The free functions pick a default repository, collect the repositories of a project's
 * composed manifests, and turn an HTTP registry definition into a configured client.
 */
#include "plumewise/core/repository/repository_manager.hpp"

#include <boost/url/parse.hpp>

#include <algorithm>
#include <mutex>
#include <system_error>

#include "plumewise/core/manifest/manifest_composition.hpp"
#include "plumewise/core/manifest/manifest_discovery.hpp"
#include "plumewise/core/manifest/project_location.hpp"
#include "plumewise/core/manifest/manifest_loading.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/repository/client/marketplace_repository_client.hpp"
#include "plumewise/core/repository/client/registry_repository_client.hpp"
#include "repository/project_credential_notice.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::core::repository {

namespace fs = std::filesystem;

namespace {

// An empty path covers both an unreadable working directory and no project found from it.
// with_resolved_local_path then falls back to ".".
fs::path nearest_project_manifest() {
    std::error_code error;
    const fs::path cwd = fs::current_path(error);
    if (error) return {};
    const std::optional<manifest::ProjectLocation> project = manifest::find_project(cwd);
    return project ? project->manifest.path : fs::path{};
}

// A lower number sorts first. Equal priorities compare as equivalent, so the stable sorts that use
// this leave them in the order they came.
bool by_priority(const RepositoryDefinition& a, const RepositoryDefinition& b) { return a.priority < b.priority; }

// A relative local path is read against the project folder of the manager's manifest.
RepositoryDefinition with_resolved_local_path(RepositoryDefinition definition, const fs::path& config_path) {
    // The definition is a by-value copy, so rewriting its path leaves the stored definition
    // relative.
    auto* local = std::get_if<manifest::LocalConnection>(&definition.connection);
    if (local == nullptr || fs::path(local->path).is_absolute()) return definition;
    // With a manifest at /work/app/skill-project.toml the path "skills" becomes /work/app/skills;
    // with no manifest, or one given as a bare file name, it becomes ./skills.
    const fs::path base = config_path.has_parent_path() && !config_path.parent_path().empty()
                              ? config_path.parent_path()
                              : fs::path(".");
    local->path = (base / local->path).string();
    return definition;
}

// Only HttpRegistry gets a registry client, and building it can throw on an unusable index_url.
// The other kinds share the marketplace client.
RepositoryClientHandle build_client(const RepositoryDefinition& definition, const RepositoryClientOptions& options) {
    if (definition.type == RepositoryKind::HttpRegistry) {
        return std::make_shared<RegistryRepositoryClient>(
            http_registry_client_from_repository(definition, options.registry));
    }
    return std::make_shared<MarketplaceRepositoryClient>(definition, options.listing);
}

bool is_blank(std::string_view text) {
    return foundation::text::is_ascii_blank(text);
}

}  // namespace

// Sorting comes before the insertion because try_emplace keeps the first entry for a name. Of two
// definitions called "main" with priorities 5 and 1, the one with 1 stays; at equal priority the
// one listed earlier stays.
RepositoryManager::RepositoryManager(std::vector<RepositoryDefinition> definitions, RepositoryClientOptions options)
    : config_path_(nearest_project_manifest()), options_(std::move(options)) {
    std::stable_sort(definitions.begin(), definitions.end(), by_priority);
    for (RepositoryDefinition& definition : definitions) {
        // The name is copied first because the definition that owns it is moved in the same call.
        std::string name = definition.name;
        definitions_.try_emplace(std::move(name), std::move(definition));
    }
}

std::optional<RepositoryDefinition> RepositoryManager::get_repository(std::string_view name) const {
    const auto found = definitions_.find(std::string(name));
    if (found == definitions_.end()) return std::nullopt;
    return found->second;
}

std::vector<RepositoryDefinition> RepositoryManager::repositories_by_priority() const {
    std::vector<RepositoryDefinition> ordered;
    ordered.reserve(definitions_.size());
    for (const auto& [name, definition] : definitions_) ordered.push_back(definition);
    // Ties follow the iteration order of the map, not the order in which the constructor received
    // the definitions.
    std::stable_sort(ordered.begin(), ordered.end(), by_priority);
    return ordered;
}

RepositoryClientHandle RepositoryManager::get_client(const std::string& name) const {
    {
        // The shared lock ends with this block. Holding it further would deadlock on the unique
        // lock below, and building a client would hold up writers.
        std::shared_lock lock(clients_->mutex);
        if (const auto found = clients_->clients.find(name); found != clients_->clients.end()) return found->second;
    }
    const std::optional<RepositoryDefinition> definition = get_repository(name);
    if (!definition) throw ServiceError::custom("Repository '" + name + "' not found");
    const RepositoryDefinition resolved = with_resolved_local_path(*definition, config_path_);
    // Validation runs when a client is requested, so a bad definition does not stop the manager
    // from being constructed or its other repositories from being used.
    if (const std::optional<std::string> problem = validate_repository_auth(resolved)) {
        throw ServiceError::validation(*problem);
    }
    RepositoryClientHandle client = build_client(resolved, options_);
    std::unique_lock lock(clients_->mutex);
    // Two threads that both miss the cache each build a client; the later assignment stays cached
    // and each caller keeps the one it built. A failed build throws before this point, so nothing
    // is cached and the next request tries again.
    clients_->clients[name] = client;
    return client;
}

// A repository actually named "default" wins whatever its priority; otherwise the lowest priority
// number does.
std::optional<RepositoryDefinition> default_repository(const RepositoryManager& manager) {
    if (auto named = manager.get_repository("default")) return named;
    std::vector<RepositoryDefinition> ordered = manager.repositories_by_priority();
    if (ordered.empty()) return std::nullopt;
    return std::move(ordered.front());
}

// Only the word "default" is translated. Another name comes back unchanged even if no such
// repository exists, and get_client is where that is reported.
std::string resolve_repository_alias(const RepositoryManager& manager, const std::string& name) {
    if (name != "default") return name;
    const std::optional<RepositoryDefinition> chosen = default_repository(manager);
    if (!chosen) throw ServiceError::config("No default repository configured");
    return chosen->name;
}

std::vector<RepositoryDefinition> collect_manifest_repositories(const fs::path& project_folder) {
    const fs::path path = project_folder / "skill-project.toml";
    const std::shared_ptr<const manifest::ProjectManifest> root = manifest::load_shared_project_manifest(path);
    manifest::ManifestRepositoryMerge merge(project_folder);
    // The merge collects through its visitor while the manifests load, so its repositories are
    // read only after this call.
    manifest::load_composed_manifests(*root, project_folder, merge.visitor());
    return merge.repositories();
}

registry::HttpRegistryClient http_registry_client_from_repository(const RepositoryDefinition& definition,
                                                                  const registry::RegistryClientOptions& options) {
    // The connection held decides here, not the declared type, because a definition may carry a
    // type and a connection that disagree.
    const auto* connection = std::get_if<manifest::HttpRegistryConnection>(&definition.connection);
    if (connection == nullptr) throw ServiceError::custom("HttpRegistry requires index_url");
    if (is_blank(connection->index_url)) throw ServiceError::custom("index_url cannot be empty");
    // "index/main" is refused for having no scheme, and so is a URL with a fragment, which the
    // absolute-URI grammar does not admit.
    if (const auto parsed = boost::urls::parse_absolute_uri(connection->index_url); !parsed) {
        throw ServiceError::custom("Invalid index_url format: " + parsed.error().message());
    }
    registry::RegistryClientSettings settings{.repository_name = definition.name, .index_url = connection->index_url};
    settings.credentials_from_project = definition.declared_in_project;
    note_project_env_var(definition, connection->index_url);
    // Pat is served by a header provider, Bearer and Command by a token source. Without auth,
    // neither is set.
    if (definition.auth) {
        switch (definition.auth->type) {
            case RepositoryAuthType::Pat:
                settings.header_provider = std::make_unique<registry::PatHeaderProvider>(manifest::token_variable(*definition.auth));
                break;
            case RepositoryAuthType::Bearer:
                settings.token_source = registry::RegistryTokenSource::bearer_env(manifest::token_variable(*definition.auth));
                break;
            case RepositoryAuthType::Command:
                settings.token_source = registry::RegistryTokenSource::command(definition.auth->command);
                break;
        }
    }
    return registry::HttpRegistryClient(std::move(settings), options);
}

// The comparison is on the exact text, so "1.0" and "1.0.0" count as different versions.
void check_artifact_version(std::string_view skill, std::string_view selected, std::string_view declared) {
    if (selected == declared) return;
    throw ServiceError::validation("repository selected '" + std::string(skill) + "@" + std::string(selected) +
                                   "', but the downloaded artifact declares version '" + std::string(declared) + "'");
}

}  // namespace plumewise::core::repository
