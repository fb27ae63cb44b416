#pragma once

// The one error type of the HTTP handlers: its kind fixes the status code and the code word of
// the answer.

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plumewise::server::envelope {

/// A failed HTTP answer ready to send.
struct HttpErrorResponse {
    int status = 500;
    std::string content_type;
    std::string body;
};

class HttpApiError : public std::runtime_error {
public:
    enum class Kind {
        Unauthorized,
        Forbidden,
        BadRequest,
        Validation,
        NotFound,
        Conflict,
        Internal,
        Service,
        ServiceUnavailable,
    };

    /// Messages by field name, for a request that failed validation.
    using FieldErrors = std::map<std::string, std::vector<std::string>>;

    static HttpApiError unauthorized(std::string message) { return {Kind::Unauthorized, std::move(message)}; }
    static HttpApiError forbidden(std::string message) { return {Kind::Forbidden, std::move(message)}; }
    static HttpApiError bad_request(std::string message) { return {Kind::BadRequest, std::move(message)}; }
    /// Its message is always "Validation failed"; the fields travel as the answer's details.
    static HttpApiError validation(FieldErrors fields);
    static HttpApiError not_found(std::string message) { return {Kind::NotFound, std::move(message)}; }
    static HttpApiError conflict(std::string message) { return {Kind::Conflict, std::move(message)}; }
    static HttpApiError internal(std::string message) { return {Kind::Internal, std::move(message)}; }
    static HttpApiError service(std::string message) { return {Kind::Service, std::move(message)}; }
    static HttpApiError service_unavailable(std::string message) {
        return {Kind::ServiceUnavailable, std::move(message)};
    }

    Kind kind() const { return kind_; }
    /// The HTTP status: 401, 403, 400, 400, 404, 409, 500, 500, 503 in kind order.
    int status() const;
    /// "UNAUTHORIZED", "FORBIDDEN", "BAD_REQUEST", "VALIDATION_ERROR", "NOT_FOUND", "CONFLICT",
    /// "INTERNAL_SERVER_ERROR", "SERVICE_ERROR" or "SERVICE_UNAVAILABLE".
    std::string_view code() const;
    /// The message of the answer; the same text as what().
    std::string message() const { return what(); }
    /// The fields of a Validation error; empty for the other kinds.
    const FieldErrors& field_errors() const { return fields_; }

    /// The status, "application/json" and the body {"error":{"code","details","message"},
    /// "success":false}, keys in byte order; details is null except for Validation.
    HttpErrorResponse into_response() const;

private:
    HttpApiError(Kind kind, std::string message) : std::runtime_error(std::move(message)), kind_(kind) {}

    Kind kind_;
    FieldErrors fields_;
};

}  // namespace plumewise::server::envelope
