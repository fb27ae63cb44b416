/*
 * Turns the repositories a project's manifests declare into marketplace sources, and builds a
 * sources manager that lives as long as one request. Data runs one way: project_repositories loads
 * and orders the repositories, marketplace_sources keeps those that map to a source, and
 * create_request_sources loads these into a manager bound to a fresh temporary folder. The
 * RequestSources constructor reports its failures as ServiceError, and create_request_sources
 * translates them for the HTTP layer.
 */
#include "handlers/registry_sources.hpp"

#include <algorithm>
#include <exception>
#include <system_error>
#include <tuple>

#include "plumewise/server/envelope/http_api_error.hpp"
#include "plumewise/core/manifest/manifest_loading.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/foundation/files/temp_folder.hpp"
#include "plumewise/core/repository/repository_manager.hpp"

namespace plumewise::server::handlers {

namespace fs = std::filesystem;
using core::repository::RepositoryAuthType;
using core::repository::RepositoryDefinition;
using core::repository::RepositoryKind;

namespace {

// Parses the manifest and discards the result. The probe lets project_repositories tell an
// unusable root manifest, which gives an empty list, from a failure while collecting the composed
// ones, which gives an error.
bool loads(const fs::path& project_file) {
    try {
        core::manifest::load_project_manifest(project_file);
        return true;
    } catch (const std::exception&) {  // missing, unreadable or invalid: no repositories
        return false;
    }
}

std::optional<core::sources::SourceAuth> carried_auth(const RepositoryDefinition& repository) {
    if (!repository.auth || repository.auth->type != RepositoryAuthType::Pat) return std::nullopt;
    return core::sources::PatSourceAuth{core::manifest::token_variable(*repository.auth)};
}

// The declared type picks the branch, then get_if checks that the variant holds the matching
// connection. A ZipUrl type holding a LocalConnection gets a null pointer and falls through to
// nullopt, where std::get would throw.
std::optional<core::sources::SourceConfig> source_config(const RepositoryDefinition& repository) {
    if (repository.type == RepositoryKind::GitMarketplace) {
        if (const auto* git = std::get_if<core::manifest::GitMarketplaceConnection>(&repository.connection)) {
            return core::sources::GitSource{git->url, git->branch, git->tag, carried_auth(repository)};
        }
    } else if (repository.type == RepositoryKind::ZipUrl) {
        if (const auto* zip = std::get_if<core::manifest::ZipUrlConnection>(&repository.connection)) {
            return core::sources::ZipUrlSource{zip->zip_url, carried_auth(repository)};
        }
    } else if (repository.type == RepositoryKind::Local) {
        if (const auto* local = std::get_if<core::manifest::LocalConnection>(&repository.connection)) {
            return core::sources::LocalSource{local->path};
        }
    }
    return std::nullopt;
}

}  // namespace

std::vector<RepositoryDefinition> project_repositories(const fs::path& project_file) {
    if (!loads(project_file)) return {};
    // A bare "skill-project.toml" has no parent path, so the current folder stands in;
    // "demo/skill-project.toml" gives "demo".
    const fs::path folder = project_file.has_parent_path() ? project_file.parent_path() : fs::path(".");
    try {
        const core::repository::RepositoryManager manager(core::repository::collect_manifest_repositories(folder));
        return manager.repositories_by_priority();
    } catch (const core::ServiceError& error) {
        throw envelope::HttpApiError::internal(error.kind() == core::ServiceError::Kind::Config ? error.detail() : error.what());
    }
}

std::vector<core::sources::SourceDefinition> marketplace_sources(const std::vector<RepositoryDefinition>& repositories) {
    std::vector<core::sources::SourceDefinition> definitions;
    for (const RepositoryDefinition& repository : repositories) {
        std::optional<core::sources::SourceConfig> config = source_config(repository);
        // Skipped repositories leave no gap, so the result can be shorter than the input and
        // indexes do not correspond.
        if (!config) continue;
        definitions.push_back({.name = repository.name,
                               .source = std::move(*config),
                               .priority = core::manifest::nonnegative_priority(repository)});
    }
    return definitions;
}

// When this throws, the destructor does not run, because the object was never fully constructed.
RequestSources::RemovedFolder::RemovedFolder() {
    std::error_code error;
    path = foundation::files::create_temp_folder("plumewise-sources-", error);
    if (error) throw core::ServiceError::source("Failed to create temp dir for sources: " + error.message());
}

// Takes the error_code overload because an exception leaving a destructor would end the program; a
// failed removal goes unreported.
RequestSources::RemovedFolder::~RemovedFolder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

// Members are initialised in declaration order, so folder_ must stay declared before manager_: the
// folder then exists when its path is handed over, and is removed after the manager is destroyed.
// If add_source throws, both finished members are still destroyed, which removes the folder.
RequestSources::RequestSources(const std::vector<core::sources::SourceDefinition>& definitions)
    : manager_(folder_.path / "sources.toml") {
    for (const core::sources::SourceDefinition& definition : definitions) {
        core::with_context("Failed to add source: ",
                     [&] { manager_.add_source(definition.name, definition.source, definition.priority); });
    }
}

std::vector<core::sources::SourceDefinition> RequestSources::by_priority() const {
    std::vector<core::sources::SourceDefinition> ordered;
    for (const auto& [name, source] : manager_.sources()) ordered.push_back(source);
    // Equal priorities by name, as the repositories are listed, so that answers are stable.
    std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
        return std::tie(a.priority, a.name) < std::tie(b.priority, b.name);
    });
    return ordered;
}

std::unique_ptr<RequestSources> create_request_sources(const std::vector<core::sources::SourceDefinition>& definitions) {
    try {
        return std::make_unique<RequestSources>(definitions);
    } catch (const core::ServiceError& error) {
        throw envelope::HttpApiError::internal(std::string("Failed to create sources manager: ") + error.what());
    }
}

}  // namespace plumewise::server::handlers
