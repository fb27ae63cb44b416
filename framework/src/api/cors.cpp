/*
 * Wraps a handler with cross-origin response headers taken from one policy. A preflight is
 * answered here with an empty 200 and never reaches the next handler; other requests run first and
 * their response is then given the headers. An origin that is not listed gets no refusal, only a
 * response without the allow headers, which leaves the blocking to the browser.
 */
#include "plumewise/framework/api/cors.hpp"

#include <algorithm>
#include <memory>
#include <optional>

#include "plumewise/foundation/text/join.hpp"

namespace plumewise::framework::api {

namespace {

constexpr std::string_view kVary = "origin, access-control-request-method, access-control-request-headers";

bool is_preflight(const Request& request) {
    return request.method == "OPTIONS" && request.header("Origin") && request.header("Access-Control-Request-Method");
}

}  // namespace

Layer cors_layer(CorsPolicy policy) {
    auto shared = std::make_shared<const CorsPolicy>(std::move(policy));
    return layer_of([shared](Request& request, const Handler& next) {
        const CorsPolicy& policy = *shared;
        const bool preflight = is_preflight(request);
        Response response = preflight ? Response::empty(200) : next(request);

        const std::optional<std::string> origin = request.header("Origin");
        // The match is exact and case-sensitive, so a listed "*" is no wildcard here.
        const bool allowed = origin && std::find(policy.allowed_origins.begin(), policy.allowed_origins.end(), *origin) !=
                                           policy.allowed_origins.end();
        if (allowed) {
            response.set_header("Access-Control-Allow-Origin", *origin);
            if (policy.allow_credentials) response.set_header("Access-Control-Allow-Credentials", "true");
            if (preflight) {
                response.set_header("Access-Control-Allow-Methods", foundation::text::join(policy.allowed_methods, ","));
                if (!policy.allowed_headers.empty()) {
                    response.set_header("Access-Control-Allow-Headers", foundation::text::join(policy.allowed_headers, ","));
                }
            }
        }
        // Set for refused and absent origins too, since a cache must not replay their answer to
        // another origin.
        response.headers.emplace("Vary", std::string(kVary));
        return response;
    });
}

}  // namespace plumewise::framework::api
