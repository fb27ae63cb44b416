#pragma once

#include <filesystem>
#include <string>

#include "plumewise/core/errors/errors.hpp"

namespace plumewise::core::sources {

// The sources manager and its listings fail with a ServiceError of kind Source, whose text is the
// failure's label followed by its payload. Callers that fall back on another listing catch that
// kind alone.

/// What failed, each with its label.
enum class SourcesFailure {
    ConfigNotFound,       ///< "Sources config file not found: {path}"
    Io,                   ///< "IO error: {error}"
    Parse,                ///< "Parse error: {message}"
    Serialize,            ///< "Serialize error: {message}"
    SourceAlreadyExists,  ///< "Source already exists: {name}"
    SourceNotFound,       ///< "Source not found: {name}"
    Network,              ///< "Network error: {message}"
    Git,                  ///< "Git error: {message}"
    ZipUrl,               ///< "Zip URL error: {message}"
    InvalidRepository,    ///< "Invalid repository: {message}"
};

/// The error of kind Source: the failure's label, then `payload`.
ServiceError sources_error(SourcesFailure failure, const std::string& payload);
/// "Sources config file not found: {path}".
ServiceError sources_config_not_found(const std::filesystem::path& path);
/// "IO error: {the I/O error's text}".
ServiceError sources_io_error(const IoError& error);

}  // namespace plumewise::core::sources
