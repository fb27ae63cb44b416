/*
 * Builds two layers that either answer with a forbidden envelope or pass the request to the next
 * handler. The write guard looks at the server's writable flag and then at the Origin header. The
 * host guard wants a Host header that is localhost or an IP literal, with an optional port, so
 * other DNS names are refused even when they resolve to this server.
 */
#include "plumewise/core/http/request_guards.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>

#include "plumewise/core/http/api_response.hpp"

namespace plumewise::core::http {

namespace {

using framework::api::Handler;
using framework::api::Request;

bool is_port(std::string_view text) {
    return !text.empty() && text.size() <= 5 &&
           std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

bool is_ip_literal(const std::string& text, int family) {
    // Sixteen bytes hold an IPv6 address, the larger of the two results; AF_INET fills four.
    unsigned char address[16];
    return ::inet_pton(family, text.c_str(), address) == 1;
}

bool equals_localhost(std::string_view name) {
    constexpr std::string_view kLocalhost = "localhost";
    // The sizes must be compared first, since std::equal reads as many characters of kLocalhost as
    // the name has. Only the name is lowered because the constant is lowercase already.
    return name.size() == kLocalhost.size() && std::equal(name.begin(), name.end(), kLocalhost.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == b;
           });
}

bool origin_allowed(const Request& request, const std::vector<std::string>& allowed_origins) {
    const std::optional<std::string> origin = request.header("Origin");
    // Clients other than browsers commonly send no Origin, so its absence does not block a write.
    if (!origin) return true;
    if (const std::optional<std::string> host = request.header("Host"); host && *origin == "http://" + *host) return true;
    return std::find(allowed_origins.begin(), allowed_origins.end(), *origin) != allowed_origins.end();
}

}  // namespace

framework::api::Layer write_guard_layer(std::shared_ptr<const ServerState> state,
                                        std::vector<std::string> allowed_origins) {
    return framework::api::layer_of([state = std::move(state), allowed_origins = std::move(allowed_origins)](
                                        Request& request, const Handler& next) {
        if (!state->writable) return forbidden_envelope("write operations disabled; start server with --enable-write");
        if (!origin_allowed(request, allowed_origins)) return forbidden_envelope("Origin not allowed for write operations");
        return next(request);
    });
}

bool is_direct_host(std::string_view host) {
    if (host.starts_with('[')) {
        const std::size_t close = host.find(']');
        if (close == std::string_view::npos) return false;
        const std::string_view after = host.substr(close + 1);
        // For "[::1]:8080" the bracket closes at index 4, leaving ":8080" here and "::1" for the
        // literal check. Nothing but a port may follow the bracket.
        if (!after.empty() && !(after.front() == ':' && is_port(after.substr(1)))) return false;
        return is_ip_literal(std::string(host.substr(1, close - 1)), AF_INET6);
    }
    const std::size_t colon = host.find(':');
    const std::string_view name = host.substr(0, colon);
    // An unbracketed IPv6 address is refused here: "::1" splits at its first colon into an empty
    // name and ":1", which is no port.
    if (colon != std::string_view::npos && !is_port(host.substr(colon + 1))) return false;
    return equals_localhost(name) || is_ip_literal(std::string(name), AF_INET);
}

framework::api::Layer host_guard_layer() {
    return framework::api::layer_of([](Request& request, const Handler& next) {
        const std::optional<std::string> host = request.header("Host");
        if (!host || !is_direct_host(*host)) return forbidden_envelope("Host header not allowed");
        return next(request);
    });
}

}  // namespace plumewise::core::http
