/*
 * Wraps a handler and adds the content policy and the framing ban to whatever response it returns,
 * error statuses included.
 */
#include "plumewise/server/console/console_framing.hpp"

namespace plumewise::server::console {

framework::api::Layer console_policy_layer() {
    return framework::api::layer_of([](framework::api::Request& request, const framework::api::Handler& next) {
        // The dashboard keeps its styles in a style element, which default-src 'self' alone would
        // block; other routes get no such exception.
        const bool inline_styles = request.route == "/dashboard";
        framework::api::Response response = next(request);
        response.set_header("Content-Security-Policy",
                            std::string("default-src 'self'; img-src 'self' data:; ") +
                                (inline_styles ? "style-src 'unsafe-inline'; " : "") + "frame-ancestors 'none'");
        response.set_header("X-Frame-Options", "DENY");
        return response;
    });
}

}  // namespace plumewise::server::console
