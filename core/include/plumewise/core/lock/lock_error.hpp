#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "plumewise/core/model/errors.hpp"

namespace plumewise::core::lock {

// A lock file that cannot be read or written is a configuration error of the core. Its detail is
// the text below; callers put what they were doing in front of it with `with_context`.

/// "Lock file not found: {path}".
ServiceError lock_not_found(const std::filesystem::path& path);
/// "IO error: {the system's message}".
ServiceError lock_io_error(std::error_code error);
/// "IO error: {message}", for failures that have no system error code.
ServiceError lock_io_error(const std::string& message);
/// "Parse error: {text}".
ServiceError lock_parse_error(const std::string& text);
/// "Serialize error: {text}".
ServiceError lock_serialize_error(const std::string& text);
/// "Lock file is held by another process: {path}".
ServiceError lock_held(const std::filesystem::path& path);
/// "Global config directory unavailable: {text}".
ServiceError global_config_unavailable(const std::string& text);
/// "skills lock format {version} predates the Origin model (3.0); delete the lock file and
/// re-run `plumewise project install`".
ServiceError legacy_lock_format(const std::string& version);

}  // namespace plumewise::core::lock
