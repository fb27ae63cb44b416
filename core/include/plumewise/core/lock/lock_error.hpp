#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "plumewise/core/model/file_errors.hpp"

namespace plumewise::core::lock {

// A lock file that cannot be read or written is a configuration error of the core: the file errors
// of file_errors.hpp, and those below. Callers put what they were doing in front of the detail with
// `with_context`.

/// "Lock file not found: {path}".
ServiceError lock_not_found(const std::filesystem::path& path);
/// "Lock file is held by another process: {path}".
ServiceError lock_held(const std::filesystem::path& path);
/// "Global config directory unavailable: {text}".
ServiceError global_config_unavailable(const std::string& text);
/// "skills lock format {version} predates the Origin model (3.0); delete the lock file and
/// re-run `plumewise project install`".
ServiceError legacy_lock_format(const std::string& version);

}  // namespace plumewise::core::lock
