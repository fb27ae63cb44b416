/*
 * Lets a request through only when a project is served, and throws a bad request otherwise, with
 * separate messages for global scope and for a server without a configured project.
 */
#include "plumewise/server/http/served_project.hpp"

#include "plumewise/server/http/http_api_error.hpp"

namespace plumewise::server::http {

void require_served_project(ServedScope scope) {
    switch (scope) {
        case ServedScope::Project: return;
        case ServedScope::Global:
            throw HttpApiError::bad_request("This endpoint requires a served project and is unavailable in global scope");
        // Leaves the switch for the throw below, which also refuses any value outside the named
        // ones.
        case ServedScope::Unconfigured: break;
    }
    throw HttpApiError::bad_request("This endpoint requires a configured served project");
}

}  // namespace plumewise::server::http
