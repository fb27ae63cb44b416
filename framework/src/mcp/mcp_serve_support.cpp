/*
 * Checks the serve options for both transports and starts the chosen one. Under stdio the HTTP
 * options must keep their defaults. Under HTTP the port and path texts are validated, a server is
 * bound to an address, and a separate call then accepts connections on it. Bad input and start-up
 * failures leave as serve-kind McpError values, so a caller handles one error type.
 */
#include "plumewise/framework/mcp/mcp_serve_support.hpp"

#include <iostream>

#include "plumewise/foundation/http/loopback_host.hpp"
#include "plumewise/framework/mcp/http_transport.hpp"
#include "plumewise/framework/mcp/stdio_transport.hpp"

namespace plumewise::framework::mcp {

void check_stdio_options(std::string_view host, std::string_view port, std::string_view path) {
    if (host != kDefaultHost || port != kDefaultPort || path != kDefaultPath)
        throw McpError::serve(
            "[E004] invalid usage: '--host', '--port', and '--path' are only valid when --transport=http");
}

// Accepts decimal digits with one optional leading plus: "+80" gives 80, while "", "+" and "-1"
// are refused. The range_dash text only shapes the error message.
std::uint16_t parse_port(std::string_view text, std::string_view range_dash) {
    std::string_view digits = text;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    std::uint32_t value = 0;
    bool valid = !digits.empty();
    for (const char c : digits) {
        // The limit is tested after each digit, so value is at most 65535 before the next
        // multiplication and cannot overflow 32 bits. "65536" fails at its last digit, as 6553 *
        // 10 + 6 passes the limit.
        if (c < '0' || c > '9' || (value = value * 10 + static_cast<std::uint32_t>(c - '0')) > 65535) {
            valid = false;
            break;
        }
    }
    if (!valid)
        throw McpError::serve("[E004] invalid value '" + std::string(text) + "' for 'port'; expected u16 (0" +
                            std::string(range_dash) + "65535)");
    return static_cast<std::uint16_t>(value);
}

void check_http_path(std::string_view path) {
    if (!path.starts_with('/') || path == "/")
        throw McpError::serve("[E004] invalid value '" + std::string(path) +
                            "' for 'path'; expected a path below the root that starts with '/', such as /mcp");
}

bool is_loopback_bind_host(std::string_view host) {
    // A bind address writes IPv6 bare; the shared rule reads a host as a URL writes it.
    const bool ipv6 = host.find(':') != std::string_view::npos;
    return foundation::http::is_loopback_host(ipv6 ? "[" + std::string(host) + "]" : std::string(host));
}

BoundMcpHttp bind_mcp_http(api::Handler routes, const std::string& host, std::uint16_t port) {
    BoundMcpHttp bound{.server = std::make_unique<api::HttpServer>(std::move(routes),
                                                                   api::ServerLimits{.max_body = kMaxHttpMessageBytes})};
    try {
        // The port kept is the one bind returns, so callers should read it from the result and not
        // from their own argument.
        bound.port = bound.server->bind(host, port);
    } catch (const api::ApiError& error) {
        throw McpError::serve("MCP_BIND_FAILED: address " + host + ":" + std::to_string(port) +
                            " already in use: " + error.what());
    }
    return bound;
}

void serve_mcp_http(api::HttpServer& server) {
    if (!server.listen()) throw McpError::serve("MCP server error: the server stopped accepting connections");
}

std::string serve_process_stdio(std::shared_ptr<McpHandler> handler, ServerIdentity identity) {
    McpSession session(std::move(handler), std::move(identity));
    return serve_stdio(session, std::cin, std::cout);
}

}  // namespace plumewise::framework::mcp
