#pragma once

#include <stdexcept>
#include <string>

namespace plumewise::core::manifest {

/// The error of reading and saving `skill-project.toml`; `what()` is the user-facing text.
class ManifestError : public std::runtime_error {
public:
    enum class Kind {
        NotFound,   ///< "Manifest file not found: {path}"
        Io,         ///< "IO error: {error}"
        Parse,      ///< "Parse error: {message}"
        Serialize,  ///< "Serialize error: {message}"
    };

    /// `detail` is the path, the operating-system error or the reader's or writer's message.
    ManifestError(Kind kind, const std::string& detail);

    Kind kind() const noexcept { return kind_; }
    const std::string& detail() const noexcept { return detail_; }

private:
    Kind kind_;
    std::string detail_;
};

}  // namespace plumewise::core::manifest
