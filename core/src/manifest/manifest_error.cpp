#include "plumewise/core/manifest/manifest_error.hpp"

namespace plumewise::core::manifest {

namespace {

std::string prefix(ManifestError::Kind kind) {
    switch (kind) {
        case ManifestError::Kind::NotFound: return "Manifest file not found: ";
        case ManifestError::Kind::Io: return "IO error: ";
        case ManifestError::Kind::Parse: return "Parse error: ";
        case ManifestError::Kind::Serialize: return "Serialize error: ";
    }
    return {};
}

}  // namespace

ManifestError::ManifestError(Kind kind, const std::string& detail)
    : std::runtime_error(prefix(kind) + detail), kind_(kind), detail_(detail) {}

}  // namespace plumewise::core::manifest
