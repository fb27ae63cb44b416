#pragma once

#include <string>
#include <utility>

#include "plumewise/framework/api/request.hpp"
#include "plumewise/framework/api/request_target.hpp"

namespace plumewise::framework::api::testing {

/// A request as the server hands it over: `target` raw, headers as given.
inline Request make_request(std::string method, std::string_view target, Headers headers = {}, std::string body = {}) {
    Request request{.method = std::move(method), .headers = std::move(headers), .body = std::move(body)};
    if (!split_request_target(target, request)) request.path = std::string(target);
    return request;
}

/// A handler that answers 200 with `name` and the parameters it was given.
inline Handler named(std::string name) {
    return [name = std::move(name)](Request& request) {
        std::string body = name;
        for (const auto& [key, value] : request.params) body += " " + key + "=" + value;
        return Response::text(200, body);
    };
}

}  // namespace plumewise::framework::api::testing
