/*
 * Turns a host and a port into the numeric address to bind and the text to show, or throws a
 * validation error. Known names and bracketed forms are mapped to plain addresses first, because
 * inet_pton takes numeric addresses without brackets.
 */
#include "plumewise/server/startup/listen_address.hpp"

#include <arpa/inet.h>

#include "plumewise/core/errors/errors.hpp"
#include "plumewise/foundation/http/loopback_host.hpp"

namespace plumewise::server::startup {

namespace {

std::string bind_host(std::string_view host) {
    if (host == "localhost") return "127.0.0.1";
    if (host == "::1" || host == "[::1]") return "::1";
    if (host == "::" || host == "[::]") return "::";
    return std::string(host);
}

[[noreturn]] void refuse(const std::string& text) {
    throw core::ServiceError::validation("Unable to parse address '" + text +
                                   "'. Use IP addresses like '127.0.0.1', '0.0.0.0', '::1', or hostnames that resolve "
                                   "to IP addresses");
}

}  // namespace

ListenAddress form_listen_address(std::string_view host, std::uint16_t port) {
    const std::string ip = bind_host(host);
    // A colon in the host marks IPv6, which needs brackets before the port: "::1" and 8080 give
    // "[::1]:8080".
    const bool v6 = ip.find(':') != std::string::npos;
    const std::string url_host = v6 ? "[" + ip + "]" : ip;
    const std::string text = url_host + ":" + std::to_string(port);

    // Sized for IPv6, so an IPv4 result fits too; the bytes are not used further, the call just
    // checks the syntax.
    unsigned char parsed[sizeof(in6_addr)];
    if (::inet_pton(v6 ? AF_INET6 : AF_INET, ip.c_str(), parsed) != 1) refuse(text);
    return ListenAddress{.ip = ip, .port = port, .text = text, .loopback = foundation::http::is_loopback_host(url_host)};
}

}  // namespace plumewise::server::startup
