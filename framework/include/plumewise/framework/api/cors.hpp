#pragma once

// The cross-origin layer: answers preflight requests itself and marks the answers to origins it
// allows. Origins are matched exactly; an origin it does not list gets no cross-origin header.

#include <string>
#include <vector>

#include "plumewise/framework/api/request.hpp"

namespace plumewise::framework::api {

struct CorsPolicy {
    std::vector<std::string> allowed_origins;  ///< empty: no origin is allowed
    std::vector<std::string> allowed_methods;
    std::vector<std::string> allowed_headers;
    bool allow_credentials = false;
};

/// A preflight (OPTIONS with Origin and Access-Control-Request-Method) is answered 200 without
/// reaching the wrapped handler; other requests get the wrapped handler's answer. Either carries
/// Access-Control-Allow-Origin (and the credentials header) only for an allowed origin, and a
/// preflight then also the methods and headers, each joined with "," and no blanks.
Layer cors_layer(CorsPolicy policy);

}  // namespace plumewise::framework::api
