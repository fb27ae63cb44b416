/*
 * Saves repository definitions as TOML by one of two routes, chosen by the file's name. For
 * skill-project.toml the manifest is loaded, its repository list replaced and the whole saved
 * under the project's writer lease. Another file is overwritten with a document rendered from the
 * definitions alone. Adding or removing an entry changes just the manager in memory, so the caller
 * must save afterwards for the change to last.
 */
#include "plumewise/core/repository/repository_config_writer.hpp"

#include <algorithm>
#include <mutex>
#include <system_error>

#include "plumewise/core/manifest/manifest_loading.hpp"
#include "plumewise/core/manifest/project_manifest.hpp"
#include "plumewise/core/model/core_file_write.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/project_state/writer_lease.hpp"
#include "plumewise/core/repository_definition/repository_definition.hpp"
#include "plumewise/core/toml/emitter.hpp"
#include "plumewise/core/toml/error.hpp"
#include "plumewise/core/toml/value.hpp"
#include "plumewise/foundation/files/read_file.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::core::repository {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSaveOperation = "save repositories";

// Visitor that adds the keys of one connection kind to the table of its repository. The operators
// can be const and still write, because out is a reference.
struct ConnectionKeys {
    toml::Table& out;

    void operator()(const manifest::HttpRegistryConnection& http) const { out.set("index_url", http.index_url); }
    void operator()(const manifest::GitMarketplaceConnection& git) const {
        out.set("url", git.url);
        out.set_if("branch", git.branch);
        out.set_if("tag", git.tag);
    }
    // The key differs from the field: zip_url is stored as base_url. Changing either string in
    // this struct changes the file format.
    void operator()(const manifest::ZipUrlConnection& zip) const { out.set("base_url", zip.zip_url); }
    void operator()(const manifest::LocalConnection& local) const { out.set("path", local.path); }
};

// Plain keys are set before the child tables, since in TOML text a key that follows a table header
// belongs to that table.
toml::Table definition_table(const RepositoryDefinition& definition) {
    toml::Table table;
    table.set("name", definition.name);
    table.set("type", manifest::repository_kind_name(definition.type));
    table.set("priority", definition.priority);
    std::visit(ConnectionKeys{table}, definition.connection);
    if (definition.auth) {
        toml::Table& auth = table.child_table("auth");
        auth.set("type", manifest::repository_auth_type_name(definition.auth->type));
        // A command is stored as an array of its parts. For the other kinds the file gets the name
        // of the variable, not the value it holds.
        if (definition.auth->type == RepositoryAuthType::Command) {
            auth.set("command", toml::Array(definition.auth->command));
        } else {
            auth.set("env_var", manifest::token_variable(*definition.auth));
        }
    }
    // Only the storage type is written unconditionally; the other settings appear if they are set.
    if (definition.storage) {
        toml::Table& storage = table.child_table("storage");
        storage.set("type", definition.storage->type);
        storage.set_if("repository", definition.storage->repository);
        storage.set_if("bucket", definition.storage->bucket);
        storage.set_if("region", definition.storage->region);
        storage.set_if("endpoint", definition.storage->endpoint);
        storage.set_if("base_url", definition.storage->base_url);
    }
    return table;
}

void create_parent(const fs::path& path) {
    // A bare file name has no parent, and creating a directory with an empty path would fail.
    if (!path.has_parent_path()) return;
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    if (error) throw ServiceError::io(IoError(error));
}

// Turns a system error into an I/O service error, so that callers have one exception type to
// handle.
void write_atomic(const fs::path& path, std::string_view text) {
    try {
        model::write_file_atomic(path, text);
    } catch (const std::system_error& error) {
        throw ServiceError::io(IoError(error.code()));
    }
}

// A definition as a project file holds it: no credential command, no negative priority, the
// credential's variable named and a local path that can be written.
RepositoryDefinition project_file_entry(RepositoryDefinition definition) {
    // The definition was taken by value, so these changes shape what is written and leave the
    // manager's own entry as it was.
    definition.priority = manifest::nonnegative_priority(definition);
    if (auto* local = std::get_if<manifest::LocalConnection>(&definition.connection)) {
        // TOML text must be UTF-8, so bytes of a path that are not valid UTF-8 are replaced.
        local->path = foundation::text::to_utf8_lossy(local->path);
    }
    if (definition.auth) {
        if (definition.auth->type == RepositoryAuthType::Command) {
            // Stops the whole save: it is thrown while the entries are being collected, before the
            // manifest is written.
            throw ServiceError::custom(manifest::project_command_auth_error(definition.name));
        }
        definition.auth->env_var = manifest::token_variable(*definition.auth);
    }
    return definition;
}

void merge_into_manifest(const RepositoryManager& manager) {
    const fs::path& path = manager.config_path();
    // The starting point when no manifest exists yet. An existing file replaces it entirely,
    // schema version included.
    manifest::ProjectManifest document{.schema_version = "2"};
    std::error_code error;
    if (fs::exists(path, error)) {
        document = config_as(ServiceError::Kind::Custom, [&] {
            return with_context("Failed to load skill-project.toml: ", [&] { return manifest::load_project_manifest(path); });
        });
    }
    // The full list is built before the document is changed. It then replaces the old list, so a
    // repository that the manager no longer holds disappears from the file.
    std::vector<RepositoryDefinition> entries;
    for (const auto& [name, definition] : manager.definitions()) entries.push_back(project_file_entry(definition));
    // Tables are made only where they are absent, so other settings already in them are kept.
    if (!document.tool) document.tool.emplace();
    if (!document.tool->plumewise) document.tool->plumewise.emplace();
    document.tool->plumewise->repositories = std::move(entries);
    config_as(ServiceError::Kind::Custom,
              [&] { with_context("Failed to save skill-project.toml: ", [&] { document.save(path); }); });
}

// Read, merged and written under the project's writer lease, so that a concurrent change of the
// manifest is neither lost nor loses this one. The repositories touch no skills folder: the
// lease's second lock stands in the project's state folder.
void save_into_manifest(const RepositoryManager& manager) {
    const fs::path& path = manager.config_path();
    // The project folder has to exist before the lease is taken in it.
    create_parent(path);
    // A bare skill-project.toml has an empty parent path, which stands for the current folder.
    const fs::path project_root = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    project_state::WriterLease lease = project_state::WriterLease::acquire(project_root, project_root / ".plumewise", kSaveOperation);
    try {
        merge_into_manifest(manager);
    } catch (...) {
        std::move(lease).release();  // a failed release replaces the error
        throw;
    }
    // Released by hand so that a failure to release reaches the caller, even though the manifest
    // is already saved.
    std::move(lease).release();
}

}  // namespace

// An empty list still gives a document with a repositories key, holding an empty array.
std::string render_repositories_config(const std::vector<RepositoryDefinition>& definitions) {
    toml::Array entries;
    for (const RepositoryDefinition& definition : definitions) entries.push_back(definition_table(definition));
    toml::Table document;
    document.set("repositories", std::move(entries));
    return toml::write_error_as(ServiceError::Kind::Custom, "Failed to serialize repositories config: ",
                                [&] { return toml::render_document(document); });
}

void serialize_repositories_config(const fs::path& path, const std::vector<RepositoryDefinition>& definitions) {
    create_parent(path);
    write_atomic(path, render_repositories_config(definitions));
}

// If the file's status cannot be read, the answer is false, the same as for a file that is absent.
bool user_repositories_file_exists(const fs::path& path) {
    std::error_code ignored;
    return fs::exists(path, ignored);
}

// A missing file is created with no repositories, so an edit that follows has a file to work on.
// An existing file goes to the parser even when it is empty, and a parse error throws without
// changing it.
std::vector<RepositoryDefinition> load_user_repositories_to_edit(const fs::path& path) {
    std::optional<std::string> text;
    try {
        text = foundation::files::read_file_if_exists(path);
    } catch (const fs::filesystem_error& failure) {
        throw ServiceError::io(IoError(failure.code()));
    }
    if (!text) {
        serialize_repositories_config(path, {});
        return {};
    }
    return toml::read_error_as(ServiceError::Kind::Custom, "Failed to parse repositories config: ",
                               [&] { return parse_repositories_toml(*text); });
}

// The last part of the path must be exactly this name for the merging route. The other route
// writes the repositories in order of priority.
void save_repositories_to_manifest(const RepositoryManager& manager) {
    if (manager.config_path().filename() == "skill-project.toml") {
        save_into_manifest(manager);
        return;
    }
    serialize_repositories_config(manager.config_path(), manager.repositories_by_priority());
}

void add_repository_entry(RepositoryManager& manager, const std::string& name, RepositoryDefinition definition) {
    // Without this check emplace would keep the old entry and drop the new one without a word.
    if (manager.definitions().contains(name)) throw ServiceError::custom("Repository '" + name + "' already exists");
    manager.definitions().emplace(name, std::move(definition));
}

// The cached client goes too; otherwise a repository added later under the same name could be
// served by the client of the old one.
void remove_repository_entry(RepositoryManager& manager, const std::string& name) {
    if (manager.definitions().erase(name) == 0) throw ServiceError::custom("Repository '" + name + "' not found");
    RepositoryClientCache& cache = *manager.client_cache();
    // Does not wait for the cache: if its mutex is held elsewhere, the entry is still removed and
    // the cached client stays.
    std::unique_lock lock(cache.mutex, std::try_to_lock);
    if (lock.owns_lock()) cache.clients.erase(name);
}

}  // namespace plumewise::core::repository
