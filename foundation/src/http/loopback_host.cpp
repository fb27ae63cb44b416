/*
 * Decides from the text alone, without a DNS lookup, whether a host names this machine.
 */
#include "plumewise/foundation/http/loopback_host.hpp"

#include <arpa/inet.h>

#include <string>

#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::foundation::http {

namespace {

bool is_localhost_name(std::string_view host) { return text::equals_ignoring_ascii_case(host, "localhost"); }

// inet_pton takes dotted decimal only, so "127.1" or "127.0.0.1.example" are not addresses.
bool is_ipv4_loopback(std::string_view host) {
    in_addr address{};
    return ::inet_pton(AF_INET, std::string(host).c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

// The brackets are required, as in a URL, but inet_pton takes none, so they are cut off first:
// "[::1]" passes, "::1" does not.
bool is_bracketed_ipv6_loopback(std::string_view host) {
    if (host.size() < 2 || host.front() != '[' || host.back() != ']') return false;
    in6_addr address{};
    const std::string inner(host.substr(1, host.size() - 2));
    return ::inet_pton(AF_INET6, inner.c_str(), &address) == 1 && IN6_IS_ADDR_LOOPBACK(&address);
}

}  // namespace

bool is_loopback_host(std::string_view host) {
    return is_localhost_name(host) || is_ipv4_loopback(host) || is_bracketed_ipv6_loopback(host);
}

}  // namespace plumewise::foundation::http
