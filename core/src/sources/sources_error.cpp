#include "plumewise/core/sources/sources_error.hpp"

#include <string_view>

namespace plumewise::core::sources {

namespace {

std::string_view prefix(SourcesError::Kind kind) {
    switch (kind) {
        case SourcesError::Kind::ConfigNotFound: return "Sources config file not found: ";
        case SourcesError::Kind::Io: return "IO error: ";
        case SourcesError::Kind::Parse: return "Parse error: ";
        case SourcesError::Kind::Serialize: return "Serialize error: ";
        case SourcesError::Kind::SourceAlreadyExists: return "Source already exists: ";
        case SourcesError::Kind::SourceNotFound: return "Source not found: ";
        case SourcesError::Kind::Network: return "Network error: ";
        case SourcesError::Kind::Git: return "Git error: ";
        case SourcesError::Kind::ZipUrl: return "Zip URL error: ";
        case SourcesError::Kind::InvalidRepository: return "Invalid repository: ";
    }
    return {};
}

}  // namespace

SourcesError::SourcesError(Kind kind, std::string payload)
    : std::runtime_error(std::string(prefix(kind)) + payload), kind_(kind), payload_(std::move(payload)) {}

SourcesError SourcesError::make(Kind kind, std::string payload) { return {kind, std::move(payload)}; }

SourcesError SourcesError::config_not_found(const std::filesystem::path& path) {
    return {Kind::ConfigNotFound, path.string()};
}

SourcesError SourcesError::io(const IoError& error) { return {Kind::Io, error.message()}; }

}  // namespace plumewise::core::sources
