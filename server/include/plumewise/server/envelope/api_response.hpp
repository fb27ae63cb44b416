#pragma once

// The response envelope of the API: {"success","data","error","meta"}, all four always present,
// in that order, compact. Handlers answer success with it; the write guard and a few handlers
// also refuse with it. Failures of handlers otherwise answer with HttpApiError's own body.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "plumewise/server/envelope/http_api_error.hpp"
#include "plumewise/framework/api/request.hpp"

namespace plumewise::server::envelope {

struct ErrorResponse {
    std::string code;
    std::string message;
    nlohmann::ordered_json details = nullptr;
};

/// Paging facts; each absent one is written as null.
struct ResponseMeta {
    std::optional<std::int64_t> total_count;
    std::optional<std::int32_t> page;
    std::optional<std::int32_t> page_size;
    std::optional<bool> has_next;
};

struct ApiResponse {
    bool success = true;
    nlohmann::ordered_json data = nullptr;
    std::optional<ErrorResponse> error;
    std::optional<ResponseMeta> meta;

    static ApiResponse ok(nlohmann::ordered_json data, std::optional<ResponseMeta> meta = std::nullopt);
    static ApiResponse failure(ErrorResponse error);

    /// {"success","data","error","meta"} with ErrorResponse as {"code","message","details"} and
    /// ResponseMeta as {"totalCount","page","pageSize","hasNext"}.
    nlohmann::ordered_json to_json() const;
    /// The compact body with `status` and the content type "application/json".
    framework::api::Response into_response(int status = 200) const;
};

/// The envelope refusal 403 "FORBIDDEN" with `message`, as the server's own guards answer.
framework::api::Response forbidden_envelope(std::string message);

/// HttpApiError's answer as a response of the framework's HTTP layer.
framework::api::Response error_response(const HttpApiError& error);

}  // namespace plumewise::server::envelope
