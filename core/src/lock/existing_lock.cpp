/*
 * Loads locks that may be absent, and turns absence into null, nullopt or a newly created lock.
 * The first four functions rest on load_existing_shared_lock, which adds context to load errors;
 * the `_if_exists` ones rest on lock_file_exists and let load errors through as they are.
 */
#include "plumewise/core/lock/existing_lock.hpp"

#include <string>
#include <system_error>
#include <utility>

#include "plumewise/core/errors/errors.hpp"

namespace plumewise::core::lock {
namespace fs = std::filesystem;

std::shared_ptr<const ProjectLock> load_existing_shared_lock(const fs::path& path) {
    // Only a plain "not found" means no lock; any other failure to look is the load's to report.
    std::error_code ignored;
    // Links are not followed here, so a dangling link counts as present and fails in the load,
    // while lock_file_exists follows it and answers false.
    if (fs::symlink_status(path, ignored).type() == fs::file_type::not_found) return nullptr;
    return with_context("Failed to load skills.lock: ", [&] { return ProjectLock::load_shared(path); });
}

std::optional<ProjectLock> load_existing_lock(const fs::path& path) {
    const std::shared_ptr<const ProjectLock> lock = load_existing_shared_lock(path);
    // The shared lock is const, so the caller gets its own copy to change.
    return lock ? std::optional<ProjectLock>(*lock) : std::nullopt;
}

ProjectLock load_lock_or_create(const fs::path& path) {
    std::optional<ProjectLock> lock = load_existing_lock(path);
    return lock ? std::move(*lock) : ProjectLock::create();
}

std::shared_ptr<const ProjectLock> load_shared_lock_or_create(const fs::path& path) {
    std::shared_ptr<const ProjectLock> lock = load_existing_shared_lock(path);
    return lock ? lock : std::make_shared<const ProjectLock>(ProjectLock::create());
}

bool lock_file_exists(const fs::path& path) {
    std::error_code ignored;
    // An error while looking gives false, just as absence does.
    return fs::exists(path, ignored);
}

ProjectLock load_project_lock_if_exists(const fs::path& path) {
    return lock_file_exists(path) ? ProjectLock::load(path) : ProjectLock::create();
}

std::shared_ptr<const ProjectLock> load_shared_project_lock_if_exists(const fs::path& path) {
    return lock_file_exists(path) ? ProjectLock::load_shared(path) : std::make_shared<const ProjectLock>(ProjectLock::create());
}

GlobalLock load_global_lock_if_exists(const fs::path& path) {
    return lock_file_exists(path) ? GlobalLock::load(path) : GlobalLock::create();
}

}  // namespace plumewise::core::lock
