#pragma once

// How a failure of the core service becomes an HTTP answer.

#include "plumewise/server/envelope/http_api_error.hpp"
#include "plumewise/core/errors/errors.hpp"

namespace plumewise::server::envelope {

/// The HTTP error for each kind of service error, carrying the error's own message without its
/// display prefix: Validation, InvalidOperation and AlreadyIndexed answer 400, SkillNotFound 404,
/// Custom and Repository 500 "SERVICE_ERROR", the rest 500 "INTERNAL_SERVER_ERROR" (Execution with the fixed
/// text "Execution error").
HttpApiError copy_service_error(const core::ServiceError& error);

/// As copy_service_error, except that an invalid operation describing a conflict with the
/// project's state (something still required, owned or managed, local edits, digests, a needed
/// recovery, a changed state) answers 409 "CONFLICT".
HttpApiError classify_conflict_error(const core::ServiceError& error);

}  // namespace plumewise::server::envelope
