/*
 * Builds the errors of the sources code as a fixed label for the kind of failure followed by a
 * detail text, so Git with "timeout" reads "Git error: timeout".
 */
#include "plumewise/core/sources/sources_error.hpp"

#include <string_view>

namespace plumewise::core::sources {

namespace {

std::string_view label(SourcesFailure failure) {
    switch (failure) {
        case SourcesFailure::ConfigNotFound: return "Sources config file not found: ";
        case SourcesFailure::Io: return "IO error: ";
        case SourcesFailure::Parse: return "Parse error: ";
        case SourcesFailure::Serialize: return "Serialize error: ";
        case SourcesFailure::SourceAlreadyExists: return "Source already exists: ";
        case SourcesFailure::SourceNotFound: return "Source not found: ";
        case SourcesFailure::Network: return "Network error: ";
        case SourcesFailure::Git: return "Git error: ";
        case SourcesFailure::ZipUrl: return "Zip URL error: ";
        case SourcesFailure::InvalidRepository: return "Invalid repository: ";
    }
    // Reached only by a value outside the enumerators; the message is then the payload alone. A
    // new enumerator needs its own case above.
    return {};
}

}  // namespace

ServiceError sources_error(SourcesFailure failure, const std::string& payload) {
    return ServiceError::source(std::string(label(failure)) + payload);
}

ServiceError sources_config_not_found(const std::filesystem::path& path) {
    return sources_error(SourcesFailure::ConfigNotFound, path.string());
}

// Only the message text goes into the result, so a caller that must branch on the error code has
// to do so beforehand, as read_config does.
ServiceError sources_io_error(const IoError& error) { return sources_error(SourcesFailure::Io, error.message()); }

}  // namespace plumewise::core::sources
