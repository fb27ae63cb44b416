#include "plumewise/cli/commands/mcp_commands.hpp"
#include "plumewise/cli/commands/unavailable_body.hpp"

namespace plumewise::cli {

// Stand-in until the MCP server runs.
void mcp_serve_main_body(const McpServeOptions&) { unavailable_body("mcp serve")(); }

}  // namespace plumewise::cli
