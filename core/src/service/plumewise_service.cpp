/*
 * Builds the service with its storage, skill manager, metadata search and optional parts, and
 * fills the manager from the skill files on disk. create does the wiring, with_project_root may
 * then set the project, and initialize does the scan, so the root has to be set before it. The
 * signature record is opened on first use by installed_signatures, which prefers a record that
 * read_installed_signatures_ahead began to read for the same file.
 */
#include "plumewise/core/service/plumewise_service.hpp"

#include <iostream>
#include <memory>
#include <mutex>
#include <utility>

#include "plumewise/core/cache/content_cache.hpp"
#include "plumewise/core/index/vector_index.hpp"
#include "plumewise/core/logging/logging.hpp"
#include "plumewise/core/runtime/aside_task.hpp"
#include "plumewise/foundation/platform/once.hpp"
#include "plumewise/version.hpp"
#include "service/log_targets.hpp"
#include "service/skill_scan.hpp"

namespace plumewise::core::service {
namespace fs = std::filesystem;
namespace {

// Needs config.embedding to be set, as it is dereferenced without a test; create calls this only
// in that case.
fs::path vector_index_path(const ServiceConfig& config) {
    if (config.embedding->index_path) return *config.embedding->index_path;
    return default_index_db_path(config);
}

fs::path resolve_cache_dir(const ServiceConfig& config) {
    if (config.cache_dir) return *config.cache_dir;
    return cache::ContentCache::root_dir();
}

// The one record read ahead, until a service of its project takes it.
struct SignaturesAhead {
    fs::path file;
    std::unique_ptr<runtime::AsideTask<std::unique_ptr<model::SignatureRecord>>> reading;
};

// Guards the pointer g_ahead. Whoever exchanges it under this lock owns the object it pointed to.
std::mutex g_ahead_mutex;
// Never destroyed: a reading nobody took may still run when the process ends.
SignaturesAhead* g_ahead = nullptr;

// Returns null when there is no reading for this file, or when the file changed after it was read;
// the caller then reads the record itself.
std::unique_ptr<model::SignatureRecord> taken_ahead(const fs::path& file) {
    std::unique_ptr<SignaturesAhead> ahead;
    {
        const std::lock_guard lock(g_ahead_mutex);
        // A reading for another file stays in place for the service that will ask for it.
        if (g_ahead == nullptr || g_ahead->file != file) return nullptr;
        ahead.reset(std::exchange(g_ahead, nullptr));
    }
    // Done after the lock is released, so that other threads need not wait for this reading to
    // finish.
    std::unique_ptr<model::SignatureRecord> record = ahead->reading->take();
    return record->unchanged_since_read() ? std::move(record) : nullptr;
}

}  // namespace

void read_installed_signatures_ahead(const fs::path& project_root) {
    auto ahead = std::make_unique<SignaturesAhead>();
    ahead->file = installed_signatures_file(project_root, {});
    // The task captures its own copy of the path and so does not depend on the SignaturesAhead
    // object that holds it.
    ahead->reading = std::make_unique<runtime::AsideTask<std::unique_ptr<model::SignatureRecord>>>(
        [file = ahead->file] { return std::make_unique<model::SignatureRecord>(file); });
    // Declared before the lock and therefore destroyed after it: a reading that is replaced here
    // is torn down with the mutex already released.
    std::unique_ptr<SignaturesAhead> untaken;
    const std::lock_guard lock(g_ahead_mutex);
    untaken.reset(std::exchange(g_ahead, ahead.release()));
}

fs::path default_index_db_path(const ServiceConfig& config) { return config.storage_path / ".plumewise" / "index.db"; }

fs::path installed_signatures_file(const std::optional<fs::path>& project_root, const fs::path& skills_dir) {
    // A project root "/p" gives "/p/.plumewise/skill-signatures"; without a root the same path is
    // formed under the skills folder.
    return (project_root ? *project_root : skills_dir) / ".plumewise" / "skill-signatures";
}

// Held through a shared_ptr, so the Once and the record keep their address when the service is
// moved.
struct PlumewiseService::LazySignatures {
    foundation::platform::Once once;
    std::unique_ptr<model::SignatureRecord> record;
};

model::SignatureRecord& PlumewiseService::installed_signatures() const {
    installed_signatures_->once.call([&] {
        // The path is settled at the first call. A root set later takes effect only because
        // with_project_root puts a fresh LazySignatures in place.
        const fs::path file = installed_signatures_file(project_root_, config_.storage_path);
        installed_signatures_->record = taken_ahead(file);
        if (!installed_signatures_->record) installed_signatures_->record = std::make_unique<model::SignatureRecord>(file);
    });
    return *installed_signatures_->record;
}

PlumewiseService PlumewiseService::create(ServiceConfig config) {
    logging::init_logging(false);
    logging::info(kServiceLog, "Initializing Plumewise service v{}", kVersion);

    storage::create_storage_directory(config.storage_path);
    logging::info(kServiceLog, "Initialized filesystem storage at: {}", config.storage_path.string());
    auto skills_storage = std::make_shared<storage::FilesystemStorage>(config.storage_path);
    auto events = std::make_shared<EventBus>();

    // The config is moved from here on; later steps must read service.config_.
    PlumewiseService service(std::move(config));
    service.storage_ = skills_storage;
    service.installed_signatures_ = std::make_shared<LazySignatures>();
    // The metadata search and the service share this one manager, so skills registered by
    // initialize become searchable without another step.
    auto skills = std::make_shared<SkillManager>();
    service.metadata_ = std::make_shared<SkillMetadataService>(skills);
    service.skill_manager_ = std::move(skills);
    if (service.config_.embedding) {
        service.vector_index_ = std::make_shared<index::VectorIndex>(vector_index_path(service.config_));
    }
    if (service.config_.hot_reload_enabled) {
        // The last use of both pointers, so they can be moved; service.storage_ keeps its own
        // share of the storage.
        service.hot_reload_ = std::make_shared<HotReloadManager>(std::move(skills_storage), std::move(events));
    }
    service.cache_dir_ = resolve_cache_dir(service.config_);
    return service;
}

// Callable only on an rvalue: the service is consumed and handed back, as in
// create(...).with_project_root(root).
PlumewiseService PlumewiseService::with_project_root(fs::path root) && {
    project_root_ = std::move(root);
    // A record read for the former root is no longer the project's.
    installed_signatures_ = std::make_shared<LazySignatures>();
    return std::move(*this);
}

void PlumewiseService::initialize() { initialize(std::cerr); }

void PlumewiseService::initialize(std::ostream& warnings) {
    // The flag is set at the very end, so a call that threw can be repeated, while one after a
    // success does nothing.
    if (initialized_) return;
    logging::info(kServiceLog, "Initializing service components...");
    storage_->initialize();
    if (hot_reload_) hot_reload_->start(config_.watch_paths);

    // The record tells the walk which skill folders need no listing; it is read while the skills
    // folder itself is listed.
    runtime::AsideTask<void> record_ahead([this] { installed_signatures(); });
    // The walk asks for the record through the callback, which first takes the side task's result.
    // The listings gathered in scan_listings_ are passed on to the registration below.
    std::vector<fs::path> skill_files = find_skill_files(config_.storage_path, &scan_listings_, [&] {
        record_ahead.take();
        return &installed_signatures();
    });
    const std::size_t indexed = register_skill_files(config_.storage_path, skill_files, *skill_manager_, warnings, &installed_signatures(), &scan_listings_);
    if (indexed > 0) logging::info(kServiceLog, "Auto-indexed {} skills from filesystem", indexed);

    initialized_ = true;
    logging::info(kServiceLog, "Service initialization complete");
}

}  // namespace plumewise::core::service
