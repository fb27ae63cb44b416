#pragma once

// The core service: the skills folder's storage, the registry of the skills found in it and the
// services built over that registry. Every command body and request handler takes the components
// it needs from one service.

#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>
#include <utility>

#include "plumewise/core/index/reindex.hpp"
#include "plumewise/core/model/folder_listing.hpp"
#include "plumewise/core/model/tree_signatures.hpp"
#include "plumewise/core/service/hot_reload.hpp"
#include "plumewise/core/service/metadata_service.hpp"
#include "plumewise/core/service/service_config.hpp"
#include "plumewise/core/service/skill_manager.hpp"
#include "plumewise/core/storage/filesystem_storage.hpp"

namespace plumewise::core::repository {
class RepositoryManager;
}

namespace plumewise::core::index {
class EmbeddingProvider;
}

namespace plumewise::core::service {

// Attached by the command line after creation; the service only holds them.
using index::EmbeddingProvider;
using repository::RepositoryManager;

/// The index file of a service without an `index_path`: index.db in the folder .plumewise of
/// the skills folder.
std::filesystem::path default_index_db_path(const ServiceConfig& config);

/// Where the signed digests of the installed skill folders are kept: in the project's state folder
/// (which the writer lease makes before anything is placed), or without a project in the skills
/// folder's.
std::filesystem::path installed_signatures_file(const std::optional<std::filesystem::path>& project_root,
                                                const std::filesystem::path& skills_dir);

/// Starts reading the project's record of installed signatures aside (while its settings are still
/// being read), for the project's service made next to take when it first needs the record; one
/// whose file changed meanwhile is read again.
void read_installed_signatures_ahead(const std::filesystem::path& project_root);

/// Made with create, given a project root where there is one, then initialised once. Components
/// are shared handles: copies handed out stay valid after the service is gone.
class PlumewiseService {
public:
    /// Creates the skills folder and the components. Throws ServiceError: Custom "Failed to create
    /// storage directory: {error}", or the content cache root's Config error (the skills folder
    /// then stays on disk).
    static PlumewiseService create(ServiceConfig config);

    /// Replaces the project root, with the record of installed signatures read for it. Initialisation
    /// only uses that record to skip listing unchanged skill folders and reading unchanged SKILL.md
    /// files, so it may come before or after.
    PlumewiseService with_project_root(std::filesystem::path root) &&;

    /// Prepares the storage and registers every skill folder found under the skills folder. A skill
    /// that cannot be registered is reported on `warnings` as "[WARNING] Skipping invalid skill at
    /// {path}: {error}" and never fails the call; of two folders with the same id the first in
    /// path order stays registered. Throws ServiceError only when the storage cannot be prepared.
    /// A second call does nothing.
    void initialize(std::ostream& warnings);
    /// initialize, reporting on standard error.
    void initialize();

    /// The listing of each skill folder that initialize walked, by path, handed out once: a command
    /// that reads those folders right after start need not list them again. Empty after the
    /// first call.
    model::FolderListings take_scan_listings() { return std::exchange(scan_listings_, {}); }

    /// The signed digests of the installed skill folders, and the signed readings of their SKILL.md
    /// files that initialize took, read on first use from the project's state folder
    /// (installed_signatures_file); callers save it when they are done.
    model::SignatureRecord& installed_signatures() const;

    const ServiceConfig& config() const { return config_; }
    const std::filesystem::path& cache_dir() const { return cache_dir_; }
    const std::optional<std::filesystem::path>& project_root() const { return project_root_; }
    bool initialized() const { return initialized_; }

    const std::shared_ptr<SkillManagement>& skill_manager() const { return skill_manager_; }
    const std::shared_ptr<MetadataService>& metadata() const { return metadata_; }
    const std::shared_ptr<storage::FilesystemStorage>& storage() const { return storage_; }
    /// Null without embedding settings.
    const std::shared_ptr<index::VectorIndexService>& vector_index() const { return vector_index_; }
    /// Null when hot reload is off.
    const std::shared_ptr<HotReloadManager>& hot_reload() const { return hot_reload_; }

    /// Null until attached.
    const std::shared_ptr<EmbeddingProvider>& embedding_provider() const { return embedding_provider_; }
    void attach_embedding_provider(std::shared_ptr<EmbeddingProvider> provider) {
        embedding_provider_ = std::move(provider);
    }
    /// The embedding provider, the index and the skills folder, for a reindex.
    index::ReindexResources reindex_resources() const {
        return {.provider = embedding_provider_, .index = vector_index_, .skills_dir = config().storage_path};
    }
    /// Null until attached.
    const std::shared_ptr<RepositoryManager>& repository_manager() const { return repository_manager_; }
    void attach_repository_manager(std::shared_ptr<RepositoryManager> manager) {
        repository_manager_ = std::move(manager);
    }

private:
    explicit PlumewiseService(ServiceConfig config) : config_(std::move(config)) {}

    ServiceConfig config_;
    std::filesystem::path cache_dir_;
    std::optional<std::filesystem::path> project_root_;
    std::shared_ptr<SkillManagement> skill_manager_;
    std::shared_ptr<MetadataService> metadata_;
    std::shared_ptr<storage::FilesystemStorage> storage_;
    std::shared_ptr<index::VectorIndexService> vector_index_;
    std::shared_ptr<EmbeddingProvider> embedding_provider_;
    std::shared_ptr<RepositoryManager> repository_manager_;
    std::shared_ptr<HotReloadManager> hot_reload_;
    model::FolderListings scan_listings_;
    struct LazySignatures;
    std::shared_ptr<LazySignatures> installed_signatures_;
    bool initialized_ = false;
};

}  // namespace plumewise::core::service
