/*
 * Builds the error text from a prefix for the kind and the caller's message, and keeps the kind
 * and the bare message alongside.
 */
#include "plumewise/core/managed/managed_state_error.hpp"

namespace plumewise::core::managed {

// The base is initialised first, so message is copied into the full text before message_ takes it
// by move.
ManagedStateError::ManagedStateError(Kind kind, std::string message)
    : std::runtime_error(std::string(prefix(kind)) + message), kind_(kind), message_(std::move(message)) {}

std::string_view ManagedStateError::prefix(Kind kind) {
    switch (kind) {
        case Kind::Settings:
            return "managed settings: ";
        case Kind::BadEnvelope:
            return "managed state envelope: ";
        case Kind::Unsigned:
            return "managed state is not signed by a pinned key: ";
        case Kind::Refused:
            break;
    }
    return "managed state refused: ";
}

}  // namespace plumewise::core::managed
