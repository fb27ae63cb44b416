#pragma once

// What one run of `mcp serve` is given: the application's settings and the command line.

#include <exception>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "plumewise/framework/mcp/mcp_output_mode.hpp"
#include "plumewise/framework/spec/validated_args.hpp"

namespace plumewise::framework::mcp {

inline constexpr std::string_view kDefaultHost = "127.0.0.1";
inline constexpr std::string_view kDefaultPort = "8080";
inline constexpr std::string_view kDefaultPath = "/mcp";

/// What an application's server differs in; the defaults are the framework's own command.
struct McpServeSettings {
    std::string app_name;
    std::string app_version;
    /// Only the commands marked for MCP become tools; else every command but `mcp serve` itself.
    bool marked_commands_only = false;
    /// Tools hidden from the list and refused unless the run enables writes.
    std::set<std::string, std::less<>> write_tools;
    /// Where tool calls run; empty: a thread each.
    std::function<void(std::function<void()> task)> spawner;
    /// The target of the server's log events; empty: the framework's own.
    std::string log_target;
    /// What stands between the bounds of the port's range when a port is refused.
    std::string port_range_dash = "\u2013";
    /// The exit status the command line ends with for a command's error, which a failed tool's
    /// result reports; empty: 1.
    std::function<int(const std::exception_ptr&)> failure_status;
};

/// One run's command line; the port is text, which the server checks.
struct McpServeRequest {
    std::string transport = "http";
    std::string host = std::string(kDefaultHost);
    std::string port = std::string(kDefaultPort);
    std::string path = std::string(kDefaultPath);
    bool enable_write = false;
    McpOutputMode mode;
    /// The global option values of this command line, which every tool call runs with.
    spec::ValidatedArgs global_args;
};

}  // namespace plumewise::framework::mcp
