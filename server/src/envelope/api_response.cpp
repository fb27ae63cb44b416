/*
 * Builds the JSON envelope of the API and turns it into HTTP responses. Success and failure both
 * pass through to_json, which writes the same four keys in either case, and into_response adds the
 * status. An HttpApiError takes another path: error_response copies the status, body and content
 * type that the error makes for itself.
 */
#include "plumewise/server/envelope/api_response.hpp"

namespace plumewise::server::envelope {

namespace {

using nlohmann::ordered_json;

// An empty optional becomes null instead of a missing key, so a client finds the same keys
// whatever was set.
template <typename T>
ordered_json or_null(const std::optional<T>& value) {
    return value ? ordered_json(*value) : ordered_json(nullptr);
}

ordered_json meta_json(const ResponseMeta& meta) {
    return {{"totalCount", or_null(meta.total_count)},
            {"page", or_null(meta.page)},
            {"pageSize", or_null(meta.page_size)},
            {"hasNext", or_null(meta.has_next)}};
}

ordered_json error_json(const ErrorResponse& error) {
    return {{"code", error.code}, {"message", error.message}, {"details", error.details}};
}

}  // namespace

ApiResponse ApiResponse::ok(ordered_json data, std::optional<ResponseMeta> meta) {
    return ApiResponse{.success = true, .data = std::move(data), .meta = std::move(meta)};
}

ApiResponse ApiResponse::failure(ErrorResponse error) {
    return ApiResponse{.success = false, .error = std::move(error)};
}

ordered_json ApiResponse::to_json() const {
    return {{"success", success},
            {"data", data},
            {"error", error ? error_json(*error) : ordered_json(nullptr)},
            {"meta", meta ? meta_json(*meta) : ordered_json(nullptr)}};
}

// The status is the caller's choice and is not compared with `success`. dump throws when a string
// is not valid UTF-8.
framework::api::Response ApiResponse::into_response(int status) const {
    return framework::api::Response::json(status, to_json().dump());
}

framework::api::Response forbidden_envelope(std::string message) {
    return ApiResponse::failure({.code = "FORBIDDEN", .message = std::move(message)}).into_response(403);
}

framework::api::Response error_response(const HttpApiError& error) {
    HttpErrorResponse answer = error.into_response();
    framework::api::Response response = framework::api::Response::json(answer.status, std::move(answer.body));
    response.set_header("Content-Type", std::move(answer.content_type));
    return response;
}

}  // namespace plumewise::server::envelope
