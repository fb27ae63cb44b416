/*
 * Runs the framework's MCP server with this program's settings. mcp_serve_command fetches the
 * published command registry, builds the settings and hands both to serve_mcp with the user's
 * options. The write tool names are derived from the server's routing table, so a write operation
 * added there with a command path is covered without a second list here.
 */
#include <memory>
#include <span>
#include <string>

#include "commands/mcp/declarations.hpp"
#include "plumewise/cli/registration/command_registry_snapshot.hpp"
#include "plumewise/cli/run_end/finish_run.hpp"
#include "plumewise/server/routing/route_table.hpp"
#include "plumewise/core/runtime/process_runtime.hpp"
#include "plumewise/framework/command/command_registry.hpp"
#include "plumewise/framework/mcp/mcp_error.hpp"
#include "plumewise/framework/mcp/mcp_serve_builtin.hpp"
#include "plumewise/framework/mcp/tool_set.hpp"
#include "plumewise/version.hpp"

namespace plumewise::cli::mcp {

namespace {

namespace mcp = framework::mcp;
namespace routing = plumewise::server::routing;
using HiddenSet = std::set<std::string, std::less<>>;

// Joins the segments with slashes and no leading one: `marketplace` and `create` give
// `marketplace/create`; no segments give an empty key.
std::string path_key(std::span<const std::string_view> segments) {
    std::string key;
    for (std::string_view segment : segments) key += (key.empty() ? "" : "/") + std::string(segment);
    return key;
}

// The snapshot is null until a registry has been published, so registration has to come before the
// server starts.
std::shared_ptr<const framework::command::CommandRegistry> published_registry() {
    auto registry = registration::command_registry_snapshot();
    if (!registry)
        throw mcp::McpError::serve("internal error: the command registry was not published before `mcp serve` ran");
    return registry;
}

// The program's server: its marked commands as tools, the write tools behind --enable-write, and
// tool calls on the blocking pool, since they may wait on the network or the disk.
mcp::McpServeSettings serve_settings() {
    return mcp::McpServeSettings{
        .app_name = std::string(kProgramName),
        .app_version = std::string(kVersion),
        .marked_commands_only = true,
        .write_tools = mcp_write_tool_names(kProgramName),
        .spawner = [](std::function<void()> task) { core::runtime::post_blocking(std::move(task)); },
        .log_target = "plumewise::mcp",
        .port_range_dash = "-",
        .failure_status = run_end::exit_status_for,
    };
}

}  // namespace

// Operations without a command path have no tool to hide and are skipped. The set merges
// operations that map to the same command into one name.
HiddenSet mcp_write_tool_names(std::string_view app_name) {
    HiddenSet names;
    for (const routing::WriteOperation& operation : routing::write_operations())
        if (!operation.command_path.empty())
            names.insert(mcp::tool_name_for_path(app_name, path_key(operation.command_path)));
    return names;
}

void mcp_serve_command(const McpServeOptions& options) {
    // The local shared pointer keeps the registry alive while serve_mcp works with a plain
    // reference to it.
    const auto registry = published_registry();
    mcp::serve_mcp(serve_settings(), options, *registry);
}

}  // namespace plumewise::cli::mcp
