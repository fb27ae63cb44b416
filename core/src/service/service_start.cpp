/*
 * Starts a service for a project or for the global state, running the WriterLease recovery
 * beforehand so that the service is created on what it leaves; without a project root,
 * start_service creates the service directly.
 */
#include "plumewise/core/service/service_start.hpp"

#include <utility>

#include "plumewise/core/lock/global_lock.hpp"
#include "plumewise/core/project_state/writer_lease.hpp"

namespace plumewise::core::service {

PlumewiseService start_service(ServiceConfig config, const std::optional<std::filesystem::path>& project_root) {
    if (!project_root) return PlumewiseService::create(std::move(config));
    // Must precede the next statement, which moves config and with it storage_path.
    project_state::WriterLease::recover_if_interrupted(*project_root, config.storage_path);
    return PlumewiseService::create(std::move(config)).with_project_root(*project_root);
}

PlumewiseService start_global_service(ServiceConfig config) {
    recover_global_state(lock::global_lock_path(), config.storage_path);
    return PlumewiseService::create(std::move(config));
}

void recover_global_state(const std::filesystem::path& lock_path, const std::filesystem::path& skills_dir) {
    // The state folder is the one that holds the lock file.
    project_state::WriterLease::recover_before_reading(lock_path.parent_path(), skills_dir);
}

}  // namespace plumewise::core::service
