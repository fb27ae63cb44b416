/*
 * Checks whether a Host value names this machine or a literal address, and whether an Origin may
 * call the API. Both host tests cut the authority into host and port first, so a malformed port or
 * bracket refuses the value before the host is looked at. origin_allowed stands apart: it compares
 * whole Origin texts and never splits them.
 */
#include "plumewise/framework/api/local_request_checks.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

#include "plumewise/foundation/http/loopback_host.hpp"

namespace plumewise::framework::api {

namespace {

bool is_digits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

bool is_port(std::string_view text) { return !text.empty() && text.size() <= 5 && is_digits(text); }

bool is_ip_literal(const std::string& text, int family) {
    unsigned char address[16];
    // inet_pton needs a terminated string, hence the std::string parameter; 16 bytes hold an IPv6
    // address, the larger of the two families.
    return ::inet_pton(family, text.c_str(), address) == 1;
}

/// "host[:port]" split: an IPv6 host keeps its brackets; `port` is set when a ":" follows the host.
struct HostAndPort {
    std::string_view host;
    std::optional<std::string_view> port;
};

std::optional<HostAndPort> split_host_port(std::string_view authority) {
    // Without brackets the first colon ends the host, so a bare "::1" gives an empty host and the
    // port ":1", which is_port refuses.
    std::size_t host_end = authority.find(':');
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host_end = close + 1;
    }
    HostAndPort parts{.host = authority.substr(0, host_end)};
    // Covers both a missing colon, where host_end is npos, and a text that ends at its "]".
    if (host_end >= authority.size()) return parts;
    if (authority[host_end] != ':') return std::nullopt;
    parts.port = authority.substr(host_end + 1);
    return parts;
}

}  // namespace

bool is_direct_host(std::string_view host) {
    const std::optional<HostAndPort> parts = split_host_port(host);
    if (!parts || (parts->port && !is_port(*parts->port))) return false;
    if (parts->host.starts_with('[')) {
        return is_ip_literal(std::string(parts->host.substr(1, parts->host.size() - 2)), AF_INET6);
    }
    return foundation::http::is_loopback_host(parts->host) || is_ip_literal(std::string(parts->host), AF_INET);
}

bool is_loopback_origin(std::string_view origin) {
    for (std::string_view scheme : {"http://", "https://"}) {
        if (!origin.starts_with(scheme)) continue;
        const std::optional<HostAndPort> parts = split_host_port(origin.substr(scheme.size()));
        if (!parts || (parts->port && (parts->port->empty() || !is_digits(*parts->port)))) return false;
        return foundation::http::is_loopback_host(parts->host);
    }
    return false;
}

bool origin_allowed(const Request& request, const std::vector<std::string>& also_allowed) {
    const std::optional<std::string> origin = request.header("Origin");
    if (!origin) return true;
    // The comparison includes the port and only builds an http origin; an https one has to be in
    // also_allowed.
    if (const std::optional<std::string> host = request.header("Host"); host && *origin == "http://" + *host) return true;
    return std::find(also_allowed.begin(), also_allowed.end(), *origin) != also_allowed.end();
}

}  // namespace plumewise::framework::api
