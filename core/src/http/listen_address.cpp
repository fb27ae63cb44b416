/*
 * Turns a host and port into a listen address with its printable form and a loopback flag. The
 * host is first mapped to a bare address text, a colon in it picks IPv6, and inet_pton then both
 * validates it and yields the bits behind the flag.
 */
#include "plumewise/core/http/listen_address.hpp"

#include <arpa/inet.h>

namespace plumewise::core::http {

namespace {

std::string bind_host(std::string_view host) {
    if (host == "localhost") return "127.0.0.1";
    if (host == "::1" || host == "[::1]") return "::1";
    if (host == "::" || host == "[::]") return "::";
    return std::string(host);
}

[[noreturn]] void refuse(const std::string& text) {
    throw AddressError("Unable to parse address '" + text +
                       "'. Use IP addresses like '127.0.0.1', '0.0.0.0', '::1', or hostnames that resolve to IP "
                       "addresses");
}

}  // namespace

ListenAddress form_listen_address(std::string_view host, std::uint16_t port) {
    const std::string ip = bind_host(host);
    const bool v6 = ip.find(':') != std::string::npos;
    // Brackets keep the port's colon apart from those of an IPv6 address: "::1" with port 8080
    // gives "[::1]:8080".
    const std::string text = (v6 ? "[" + ip + "]" : ip) + ":" + std::to_string(port);

    ListenAddress address{.ip = ip, .port = port, .text = text};
    if (v6) {
        in6_addr parsed{};
        if (::inet_pton(AF_INET6, ip.c_str(), &parsed) != 1) refuse(text);
        address.loopback = IN6_IS_ADDR_LOOPBACK(&parsed);
    } else {
        in_addr parsed{};
        if (::inet_pton(AF_INET, ip.c_str(), &parsed) != 1) refuse(text);
        address.loopback = (ntohl(parsed.s_addr) >> 24) == 127;
    }
    return address;
}

}  // namespace plumewise::core::http
