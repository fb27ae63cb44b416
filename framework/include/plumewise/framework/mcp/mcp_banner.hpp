#pragma once

#include <optional>
#include <string>
#include <vector>

namespace plumewise::framework::mcp {

/// One tool as the start banner shows it.
struct McpBannerRow {
    std::string name;
    std::optional<std::string> description;
};

/// What the start banner announces: the tools, and the URL of an HTTP server.
struct McpBannerInfo {
    std::vector<McpBannerRow> rows;
    std::optional<std::string> url;  ///< none on standard input/output
    bool reachable_on_all_interfaces = false;
};

/// Announces a server whose transport is ready. This build has no banner yet: it prints nothing.
void mcp_banner(const McpBannerInfo& info, bool quiet, bool json);

}  // namespace plumewise::framework::mcp
