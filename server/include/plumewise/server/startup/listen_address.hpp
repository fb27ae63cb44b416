#pragma once

// The address `server serve` listens on, formed from --host and --port: an IP literal and a
// port; host names are not resolved.

#include <cstdint>
#include <string>
#include <string_view>

namespace plumewise::server::startup {

struct ListenAddress {
    std::string ip;    ///< the literal to bind, without brackets
    std::uint16_t port = 0;
    std::string text;  ///< "127.0.0.1:8080", "[::1]:8080"
    bool loopback = false;
};

/// "localhost" binds 127.0.0.1, "[::1]" and "[::]" their bare forms; any other host is taken as
/// given. Throws core::ServiceError Validation "Unable to parse address '{address}'. Use IP addresses like
/// '127.0.0.1', '0.0.0.0', '::1', or hostnames that resolve to IP addresses".
ListenAddress form_listen_address(std::string_view host, std::uint16_t port);

}  // namespace plumewise::server::startup
