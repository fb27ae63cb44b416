/*
 * Wraps a handler so that the response it returns carries two headers forbidding browsers to show
 * it in a frame; an exception from the handler skips both.
 */
#include "plumewise/server/http/console_framing.hpp"

namespace plumewise::server::http {

framework::api::Layer no_framing_layer() {
    return framework::api::layer_of([](framework::api::Request& request, const framework::api::Handler& next) {
        framework::api::Response response = next(request);
        response.set_header("Content-Security-Policy", "frame-ancestors 'none'");
        response.set_header("X-Frame-Options", "DENY");
        return response;
    });
}

}  // namespace plumewise::server::http
