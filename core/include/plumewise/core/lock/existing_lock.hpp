#pragma once

// Reading a project's skills.lock for work that also runs before the project has one.

#include <filesystem>
#include <optional>

#include "plumewise/core/lock/project_lock.hpp"

namespace plumewise::core::lock {

/// The lock at `path`, or none when nothing is there (a dangling link is there, and fails to
/// load). Throws ServiceError Config "Failed to load skills.lock: {error}".
std::optional<ProjectLock> load_existing_lock(const std::filesystem::path& path);

/// load_existing_lock, with a new lock (ProjectLock::create) when there is none.
ProjectLock load_lock_or_create(const std::filesystem::path& path);

}  // namespace plumewise::core::lock
