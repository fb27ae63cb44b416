#pragma once

// What `mcp install` hands to the writer of agent configuration files. The framework knows no
// agent's files: the application supplies the writer, and without one `mcp install` is not
// available.

#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "plumewise/framework/mcp/mcp_error.hpp"

namespace plumewise::framework::mcp {

using StringMap = std::map<std::string, std::string, std::less<>>;

/// A server the agent starts itself and talks to over standard input and output.
struct McpStdioServer {
    std::string command;
    std::vector<std::string> args;
    std::optional<StringMap> env;  ///< written only when given
};

/// A server the agent reaches over streamable HTTP.
struct McpHttpServer {
    std::string url;
    std::optional<StringMap> headers;  ///< written only when given
};

/// One deployment: the named server entry in one agent's file, for a project or for the user.
struct McpDeployRequest {
    std::string agent;
    std::filesystem::path project_root;
    std::string name;
    std::variant<McpStdioServer, McpHttpServer> server;
    bool global = false;
    bool overwrite = false;
};

/// The application's writer of agent MCP configuration.
class McpDeployer {
public:
    virtual ~McpDeployer() = default;

    /// The agent key as written by the user, trimmed, with its aliases resolved.
    virtual std::string agent_alias(std::string_view agent) const = 0;
    /// KEY=value items as a map; throws McpError Deploy naming the first bad item.
    virtual StringMap parse_assignments(std::span<const std::string> items) const = 0;
    /// Writes the entry and returns the file written. Throws McpError Deploy for a refusal or
    /// failure, its text shown after the command's prefix; anything else it throws is a failure
    /// of the writer itself.
    virtual std::filesystem::path deploy(const McpDeployRequest& request) const = 0;
};

}  // namespace plumewise::framework::mcp
