#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

#include "plumewise/core/model/errors.hpp"

namespace plumewise::core::sources {

/// The error of the sources manager and its listings; `what()` is the kind's prefix followed by
/// the payload.
class SourcesError : public std::runtime_error {
public:
    enum class Kind {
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

    static SourcesError config_not_found(const std::filesystem::path& path);
    static SourcesError io(const IoError& error);
    static SourcesError make(Kind kind, std::string payload);

    Kind kind() const noexcept { return kind_; }
    /// The payload alone: the path, name or message (the I/O error's text for Io).
    const std::string& payload() const noexcept { return payload_; }

private:
    SourcesError(Kind kind, std::string payload);

    Kind kind_;
    std::string payload_;
};

}  // namespace plumewise::core::sources
