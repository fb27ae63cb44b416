#pragma once

// Reading a project's skills.lock, or the user's global lock, for work that also runs before
// there is one.

#include <filesystem>
#include <memory>
#include <optional>

#include "plumewise/core/lock/global_lock.hpp"
#include "plumewise/core/lock/project_lock.hpp"

namespace plumewise::core::lock {

/// The lock at `path`, or none when nothing is there (a dangling link is there, and fails to
/// load). Throws ServiceError Config "Failed to load skills.lock: {error}".
std::optional<ProjectLock> load_existing_lock(const std::filesystem::path& path);
/// The same, shared with every other reader of the same text (ProjectLock::load_shared); null
/// when nothing is there.
std::shared_ptr<const ProjectLock> load_existing_shared_lock(const std::filesystem::path& path);

/// load_existing_lock, with a new lock (ProjectLock::create) when there is none.
ProjectLock load_lock_or_create(const std::filesystem::path& path);
/// The same, shared with every other reader of the same text (ProjectLock::load_shared).
std::shared_ptr<const ProjectLock> load_shared_lock_or_create(const std::filesystem::path& path);

/// Whether a file is at `path`, links followed: a dangling link is none here.
bool lock_file_exists(const std::filesystem::path& path);

/// The lock at `path` when lock_file_exists, else a new one; the load's lock error goes on as it is.
ProjectLock load_project_lock_if_exists(const std::filesystem::path& path);
/// The same, shared (ProjectLock::load_shared).
std::shared_ptr<const ProjectLock> load_shared_project_lock_if_exists(const std::filesystem::path& path);
GlobalLock load_global_lock_if_exists(const std::filesystem::path& path);

}  // namespace plumewise::core::lock
