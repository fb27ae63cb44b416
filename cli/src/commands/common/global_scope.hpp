#pragma once

// What the global forms of the lifecycle commands share on the command side: where
// global-skills.lock is, and how the core's refusals become command errors.

#include <filesystem>


namespace plumewise::cli::common {

/// The path of global-skills.lock. Throws CliError Config "Failed to resolve global lock path:
/// {error}".
std::filesystem::path resolve_global_lock_path();

}  // namespace plumewise::cli::common
