#pragma once

#include <memory>

#include "plumewise/framework/api/request.hpp"

namespace plumewise::core::http {

struct ServerState;

/// The handler of a route whose operation this build does not serve yet: 501 in plain text.
inline framework::api::Handler pending_route(const std::shared_ptr<const ServerState>&) {
    return [](framework::api::Request&) {
        return framework::api::Response::text(501, "This endpoint is not available in this build yet");
    };
}

}  // namespace plumewise::core::http
