/*
 * Builds two layers that stand before a handler and either answer 403 themselves or pass the
 * request on. The write guard looks at the server state and the Origin, the host guard at the Host
 * header alone; a refused request does not reach the handler behind them.
 */
#include "plumewise/server/routing/request_guards.hpp"

#include "plumewise/server/envelope/api_response.hpp"

namespace plumewise::server::routing {

namespace {

using framework::api::Handler;
using framework::api::Request;

}  // namespace

framework::api::Layer write_guard_layer(std::shared_ptr<const startup::ServerState> state,
                                        std::vector<std::string> allowed_origins) {
    return framework::api::layer_of([state = std::move(state), allowed_origins = std::move(allowed_origins)](
                                        Request& request, const Handler& next) {
        // Tested before the Origin, so a read-only server answers with the --enable-write hint
        // whatever origin the request names.
        if (!state->writable) return envelope::forbidden_envelope("write operations disabled; start server with --enable-write");
        if (!framework::api::origin_allowed(request, allowed_origins)) {
            return envelope::forbidden_envelope("Origin not allowed for write operations");
        }
        return next(request);
    });
}

framework::api::Layer host_guard_layer() {
    return framework::api::layer_of([](Request& request, const Handler& next) {
        const std::optional<std::string> host = request.header("Host");
        // A request without a Host header is refused like one with a wrong host; the null test
        // must come first, as *host needs a value.
        if (!host || !is_direct_host(*host)) return envelope::forbidden_envelope("Host header not allowed");
        return next(request);
    });
}

}  // namespace plumewise::server::routing
