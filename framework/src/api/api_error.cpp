/*
 * Builds the errors of the API layer: the factories pick a kind and a status and hand them, with
 * the text that what() returns, to the one constructor.
 */
#include "plumewise/framework/api/api_error.hpp"

#include <utility>

#include "plumewise/foundation/text/debug_text.hpp"

namespace plumewise::framework::api {

ApiError::ApiError(Kind kind, int status, const std::string& text, std::string_view code, std::string message)
    : std::runtime_error(text), kind_(kind), status_(status), code_(code), message_(std::move(message)) {}

ApiError ApiError::refusal(int status, const std::string& text) { return {Kind::Refusal, status, text}; }

ApiError ApiError::query_refusal(const std::string& reason) {
    return refusal(400, "Failed to read the query string: " + reason);
}

ApiError ApiError::set_up(std::string_view code, std::string message) {
    // Braced arguments are evaluated left to right, so the joined text is finished before
    // `message` is moved from.
    return {Kind::SetUp, 500, std::string(code) + ": " + message, code, std::move(message)};
}

ApiError ApiError::bind(const std::string& reason) { return {Kind::Bind, 500, reason}; }

std::string ApiError::debug_text() const {
    return "ApiServerError { code: " + foundation::text::debug_quoted(code_) + ", message: " + foundation::text::debug_quoted(message_) + " }";
}

}  // namespace plumewise::framework::api
