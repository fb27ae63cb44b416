#include "plumewise/server/envelope/error_classification.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace plumewise::server::envelope {

namespace {

using MakeError = HttpApiError (*)(std::string);

// In the order of core::ServiceError::Kind.
constexpr std::array<MakeError, 15> kErrorOfKind = {
    HttpApiError::internal,     // Storage
    HttpApiError::internal,     // Execution
    HttpApiError::bad_request,  // Validation
    HttpApiError::internal,     // Event
    HttpApiError::internal,     // Io
    HttpApiError::internal,     // Config
    HttpApiError::not_found,    // SkillNotFound
    HttpApiError::bad_request,  // InvalidOperation
    HttpApiError::bad_request,  // AlreadyIndexed
    HttpApiError::service,      // Custom
    HttpApiError::internal,     // Source
    HttpApiError::service,      // Repository
    HttpApiError::internal,     // TomlRead
    HttpApiError::internal,     // TomlWrite
    HttpApiError::internal,     // YamlRead
};

// The checks of the apply and of removal word their conflicts with the project's state with these.
constexpr std::array<std::string_view, 7> kConflictPhrases = {
    "required by", "owned by", "managed by", "locally modified", "digest", "recovery", "state changed",
};

/// The error's own text, without the prefix of its display text.
std::string message_of(const core::ServiceError& error) {
    if (error.kind() == core::ServiceError::Kind::Execution) return "Execution error";  // the payload stays inside
    if (const core::IoError* io = error.io_error()) return io->message();
    return error.detail();
}

bool describes_conflict(const core::ServiceError& error) {
    if (error.kind() != core::ServiceError::Kind::InvalidOperation) return false;
    const std::string& message = error.detail();
    return std::any_of(kConflictPhrases.begin(), kConflictPhrases.end(),
                       [&](std::string_view phrase) { return message.find(phrase) != std::string::npos; });
}

}  // namespace

HttpApiError copy_service_error(const core::ServiceError& error) {
    return kErrorOfKind[static_cast<std::size_t>(error.kind())](message_of(error));
}

HttpApiError classify_conflict_error(const core::ServiceError& error) {
    if (describes_conflict(error)) return HttpApiError::conflict(error.detail());
    return copy_service_error(error);
}

}  // namespace plumewise::server::envelope
