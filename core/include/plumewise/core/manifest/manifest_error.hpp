#pragma once

#include <filesystem>

#include "plumewise/core/model/file_errors.hpp"

namespace plumewise::core::manifest {

// A `skill-project.toml` that cannot be read or saved is a configuration error of the core: the
// file errors of file_errors.hpp, and this one.

/// "Manifest file not found: {path}".
ServiceError manifest_not_found(const std::filesystem::path& path);

}  // namespace plumewise::core::manifest
