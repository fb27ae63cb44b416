/*
 * Guards endpoints that need a served project: Project scope passes, while Global and Unconfigured
 * each throw a bad request with their own message.
 */
#include "plumewise/server/handlers/served_project.hpp"

#include "plumewise/server/envelope/http_api_error.hpp"

namespace plumewise::server::handlers {

void require_served_project(startup::ServedScope scope) {
    switch (scope) {
        case startup::ServedScope::Project: return;
        case startup::ServedScope::Global:
            throw envelope::HttpApiError::bad_request("This endpoint requires a served project and is unavailable in global scope");
        // Shares the throw below the switch, so a value outside the enumerators is refused as
        // well.
        case startup::ServedScope::Unconfigured: break;
    }
    throw envelope::HttpApiError::bad_request("This endpoint requires a configured served project");
}

}  // namespace plumewise::server::handlers
