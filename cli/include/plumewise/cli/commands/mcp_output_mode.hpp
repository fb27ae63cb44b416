#pragma once

// How quiet and in which form an `mcp serve` run reports. A stand-in for the MCP server's own
// rule, which is not part of this build yet.

#include "plumewise/framework/spec/validated_args.hpp"

namespace plumewise::cli {

struct McpOutputMode {
    bool quiet = false;
    bool json = false;

    friend bool operator==(const McpOutputMode&, const McpOutputMode&) = default;
};

/// Quiet with a `quiet` flag in either map or QUIET set to anything but "", "0" or "false"; JSON
/// with a `json` flag, an `output` or `format` text "json" in either map, or OUTPUT_FORMAT "json".
McpOutputMode mcp_output_mode(const framework::ValidatedArgs& global_args, const framework::ValidatedArgs& command_args);

}  // namespace plumewise::cli
