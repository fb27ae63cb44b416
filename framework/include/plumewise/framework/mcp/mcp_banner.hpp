#pragma once

// The announcement of a running MCP server: a text box for people, a one-line JSON event for
// programs, or nothing. It never mixes with the protocol: standard error for a stdio server,
// standard output for an HTTP one.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/framework/mcp/tool_set.hpp"

namespace plumewise::framework::mcp {

/// One tool as the start banner shows it.
struct McpBannerRow {
    std::string name;
    std::optional<std::string> description;  ///< trimmed, at most 60 characters; none when blank
};

/// What the start banner announces: the tools, and the URL of an HTTP server.
struct McpBannerInfo {
    std::vector<McpBannerRow> rows;
    std::optional<std::string> url;  ///< none on standard input/output
    bool reachable_on_all_interfaces = false;
};

/// A tool's description as a row shows it: trimmed, none when blank, cut to 59 characters and
/// "…" when longer than 60.
std::optional<std::string> banner_description(std::string_view description);
/// The rows of the tool set's listed tools, by name in byte order.
std::vector<McpBannerRow> banner_rows(const McpToolSet& tools);
McpBannerInfo banner_info_for_stdio(const McpToolSet& tools);
/// The URL keeps the host as given (no brackets around IPv6).
McpBannerInfo banner_info_for_http(std::string_view host, std::uint16_t port, std::string_view path,
                                   const McpToolSet& tools);
/// `info` without the rows whose names are in `hidden`.
McpBannerInfo remove_hidden_rows(McpBannerInfo info, const std::set<std::string, std::less<>>& hidden);

/// What the box drawing looks at: the environment and whether a stream is a terminal.
struct BannerTerminal {
    std::function<std::optional<std::string>(const char* name)> environment;
    std::function<bool(bool standard_error)> is_terminal;

    /// This process's environment and isatty.
    static BannerTerminal system();
};

/// The text of the box for `info` (without the final line break).
std::string banner_box(const McpBannerInfo& info, bool unicode);

/// Announces a server whose transport is ready; never fails.
void mcp_banner(const McpBannerInfo& info, bool quiet, bool json,
                const BannerTerminal& terminal = BannerTerminal::system());

}  // namespace plumewise::framework::mcp
