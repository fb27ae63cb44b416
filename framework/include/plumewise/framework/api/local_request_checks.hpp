#pragma once

// The Host and Origin tests of servers meant for this machine only: they keep web pages of other
// sites (DNS rebinding, cross-site requests) away from a local server.

#include <string>
#include <string_view>
#include <vector>

#include "plumewise/framework/api/request.hpp"

namespace plumewise::framework::api {

/// Whether a Host header names this machine the way a browser does only when asked directly:
/// "localhost" or an IP literal (IPv6 in brackets), each with an optional port.
bool is_direct_host(std::string_view host);

/// Whether an origin is http(s):// and a loopback host (http/loopback_host.hpp), with any port.
bool is_loopback_origin(std::string_view origin);

/// Whether a request may act on this machine's behalf: it names no Origin (command-line clients
/// send none), or its Origin is its own, "http://" + Host, or one of `also_allowed`. A page of
/// this machine on another port is another site.
bool origin_allowed(const Request& request, const std::vector<std::string>& also_allowed = {});

}  // namespace plumewise::framework::api
