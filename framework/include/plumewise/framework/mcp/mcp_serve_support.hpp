#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/framework/api/http_server.hpp"
#include "plumewise/framework/mcp/mcp_banner.hpp"
#include "plumewise/framework/mcp/mcp_error.hpp"
#include "plumewise/framework/mcp/mcp_serve_request.hpp"
#include "plumewise/framework/mcp/protocol_session.hpp"
#include "plumewise/framework/mcp/tool_set.hpp"

namespace plumewise::framework::mcp {

// What both forms of `mcp serve` share: their option checks, texts and the stdio session.

/// Throws the usage error of a stdio server given a host, port or path other than the defaults.
void check_stdio_options(std::string_view host, std::string_view port, std::string_view path);

/// The port of an HTTP server: an optional "+" and decimal digits up to 65535. Anything else
/// throws the usage error naming `text`, its range written with `range_dash` between the bounds.
std::uint16_t parse_port(std::string_view text, std::string_view range_dash = "-");


/// Throws the usage error of an HTTP path that cannot carry the endpoint: "/" alone (the endpoint
/// would take every path) or one that does not start with "/".
void check_http_path(std::string_view path);

/// Whether a --host bind address (IPv6 without brackets) is reachable from this machine only,
/// by the loopback rule of http/loopback_host.hpp.
bool is_loopback_bind_host(std::string_view host);

/// An HTTP server bound for the MCP endpoint, and the port it got.
struct BoundMcpHttp {
    std::unique_ptr<api::HttpServer> server;
    int port = 0;
};

/// Binds a server answering with `routes` to `host` (resolved, each address tried) and `port`,
/// with the transport's body cap. Throws McpError Serve "MCP_BIND_FAILED: address {host}:{port}
/// already in use: {reason}" for every failure, as the command's users know it.
BoundMcpHttp bind_mcp_http(api::Handler routes, const std::string& host, std::uint16_t port);

/// Serves until the process ends; throws McpError Serve "MCP server error: ..." when serving stops.
void serve_mcp_http(api::HttpServer& server);

/// Serves one session over the process's standard input and output and returns why it ended;
/// throws McpError Serve "MCP_STDIO_IO_ERROR: ..." when the transport fails.
std::string serve_process_stdio(std::shared_ptr<McpHandler> handler, ServerIdentity identity);

}  // namespace plumewise::framework::mcp
