#pragma once

// The one rule of which hosts are this machine: credentials and plain http may go only there.

#include <string_view>

namespace plumewise::foundation::http {

/// Whether a host, written as in a URL (an IPv6 address in brackets), is this machine: the name
/// "localhost" in any case, an IPv4 literal in 127.0.0.0/8, or the IPv6 loopback literal. Only
/// literals count: "127.0.0.1.example", "localhost." and a bare "::1" are not loopback.
bool is_loopback_host(std::string_view host);

}  // namespace plumewise::foundation::http
