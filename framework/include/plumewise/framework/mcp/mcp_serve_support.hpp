#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/framework/mcp/mcp_banner.hpp"
#include "plumewise/framework/mcp/protocol_session.hpp"
#include "plumewise/framework/mcp/tool_set.hpp"

namespace plumewise::framework::mcp {

// What both forms of `mcp serve` share: their option checks, texts and the stdio session.

/// A failed `mcp serve`; the text is the whole message the user sees.
class McpServeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr std::string_view kDefaultHost = "127.0.0.1";
inline constexpr std::string_view kDefaultPort = "8080";
inline constexpr std::string_view kDefaultPath = "/mcp";

/// Throws the usage error of a stdio server given a host, port or path other than the defaults.
void check_stdio_options(std::string_view host, std::string_view port, std::string_view path);

/// The port of an HTTP server: an optional "+" and decimal digits up to 65535. Anything else
/// throws the usage error naming `text`, its range written with `range_dash` between the bounds.
std::uint16_t parse_port(std::string_view text, std::string_view range_dash = "-");

/// The banner rows of the tools whose names are not in `hidden`, by name.
std::vector<McpBannerRow> visible_banner_rows(const McpToolSet& tools,
                                              const std::set<std::string, std::less<>>& hidden = {});

/// Serves one session over the process's standard input and output and returns why it ended;
/// throws McpServeError "MCP_STDIO_IO_ERROR: ..." when the transport fails.
std::string serve_process_stdio(std::shared_ptr<McpHandler> handler, ServerIdentity identity);

}  // namespace plumewise::framework::mcp
