#pragma once

// The Host and Origin tests of servers meant for this machine only: they keep web pages of other
// sites (DNS rebinding, cross-site requests) away from a local server.

#include <string_view>

namespace plumewise::framework::api {

/// Whether a Host header names this machine the way a browser does only when asked directly:
/// "localhost" or an IP literal (IPv6 in brackets), each with an optional port.
bool is_direct_host(std::string_view host);

/// Whether an origin is http(s):// and a loopback host (http/loopback_host.hpp), with any port.
bool is_loopback_origin(std::string_view origin);

}  // namespace plumewise::framework::api
