#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "commands/mcp/declarations.hpp"
#include "plumewise/cli/registration/command_registry_snapshot.hpp"
#include "plumewise/cli/output/line_printer.hpp"
#include "plumewise/core/http/write_operations.hpp"
#include "plumewise/core/logging/logging.hpp"
#include "plumewise/core/runtime/process_runtime.hpp"
#include "plumewise/framework/command/command_registry.hpp"
#include "plumewise/framework/mcp/http_transport.hpp"
#include "plumewise/framework/mcp/mcp_banner.hpp"
#include "plumewise/framework/mcp/mcp_serve_support.hpp"
#include "plumewise/framework/mcp/server_handler.hpp"
#include "plumewise/framework/mcp/tool_set.hpp"
#include "plumewise/version.hpp"

namespace plumewise::cli::mcp {

namespace {

namespace mcp = framework::mcp;
using HiddenSet = std::set<std::string, std::less<>>;

constexpr std::string_view kLogTarget = "plumewise::mcp";

std::string path_key(std::span<const std::string_view> segments) {
    std::string key;
    for (std::string_view segment : segments) key += (key.empty() ? "" : "/") + std::string(segment);
    return key;
}

std::shared_ptr<const framework::CommandRegistry> published_registry() {
    auto registry = command_registry_snapshot();
    if (!registry)
        throw mcp::McpError::serve("internal error: the command registry was not published before `mcp serve` ran");
    return registry;
}

// The count as the server states it: the hidden names are subtracted whether or not each one is
// a tool of this set.
void log_exported_tools(const mcp::McpToolSet& tools, const HiddenSet& hidden, bool enable_write) {
    const std::size_t total = tools.static_tools().size();
    const std::size_t exported = total > hidden.size() ? total - hidden.size() : 0;
    core::logging::info(kLogTarget, "MCP: {} tools exported; {} write tools {}", exported, hidden.size(),
                        enable_write ? "enabled" : "hidden and refused (pass --enable-write to allow them)");
}

// Tool calls may block on the network or the disk: they run on the blocking pool.
mcp::TaskSpawner blocking_pool_spawner() {
    return [](std::function<void()> task) { core::runtime::post_blocking(std::move(task)); };
}

std::shared_ptr<mcp::McpHandler> session_handler(std::shared_ptr<const mcp::McpToolSet> tools,
                                                 std::shared_ptr<mcp::McpResourceRegistry> resources,
                                                 std::shared_ptr<const HiddenSet> hidden, mcp::TransportMode mode) {
    auto inner = std::make_shared<mcp::McpServerHandler>(std::move(tools), mode, blocking_pool_spawner());
    inner->set_resources(std::move(resources));
    if (mode == mcp::TransportMode::Stdio) inner->set_tool_call_lock(std::make_shared<std::mutex>());
    return std::make_shared<mcp::WriteToolPolicyHandler>(std::move(inner), std::move(hidden));
}

void serve_stdio(const McpServeOptions& options, std::shared_ptr<const mcp::McpToolSet> tools,
                 std::shared_ptr<mcp::McpResourceRegistry> resources, std::shared_ptr<const HiddenSet> hidden) {
    mcp::check_stdio_options(options.host, options.port, options.path);
    core::logging::info(kLogTarget, "MCP stdio server starting (stdin/stdout)");
    const std::string tools_name = tools->app_name();
    mcp::mcp_banner(mcp::remove_hidden_rows(mcp::banner_info_for_stdio(*tools), *hidden), options.quiet, options.json);
    const std::string reason = mcp::serve_process_stdio(
        session_handler(std::move(tools), std::move(resources), std::move(hidden), mcp::TransportMode::Stdio),
        mcp::ServerIdentity{tools_name, std::string(kVersion)});
    core::logging::info(kLogTarget, "MCP stdio server stopped: {}", reason);
}

// Every session gets a handler of its own; they share the tool set, resources and hidden set.
mcp::McpHandlerFactory http_session_factory(std::shared_ptr<const mcp::McpToolSet> tools,
                                            std::shared_ptr<mcp::McpResourceRegistry> resources,
                                            std::shared_ptr<const HiddenSet> hidden) {
    return [tools = std::move(tools), resources = std::move(resources), hidden = std::move(hidden)] {
        return session_handler(tools, resources, hidden, mcp::TransportMode::Http);
    };
}

void serve_http(const McpServeOptions& options, std::shared_ptr<const mcp::McpToolSet> tools,
                std::shared_ptr<mcp::McpResourceRegistry> resources, std::shared_ptr<const HiddenSet> hidden) {
    const std::uint16_t port = mcp::parse_port(options.port);
    mcp::check_http_path(options.path);
    const std::string tools_name = tools->app_name();
    mcp::McpBannerInfo banner =
        mcp::remove_hidden_rows(mcp::banner_info_for_http(options.host, port, options.path, *tools), *hidden);
    auto service = std::make_shared<mcp::McpHttpService>(
        http_session_factory(std::move(tools), std::move(resources), std::move(hidden)),
        mcp::ServerIdentity{tools_name, std::string(kVersion)});
    mcp::BoundMcpHttp bound = mcp::bind_mcp_http(mcp::mcp_http_router(options.path, std::move(service)), options.host, port);
    if (options.enable_write && !mcp::is_loopback_bind_host(options.host))
        write_stderr_line("Warning: write tools are enabled on " + options.host +
                          ", which other machines can reach; anyone who can connect can change this project");
    core::logging::info(kLogTarget, "MCP server listening on {}", *banner.url);
    mcp::mcp_banner(banner, options.quiet, options.json);
    mcp::serve_mcp_http(*bound.server);
}

}  // namespace

HiddenSet mcp_write_tool_names(std::string_view app_name) {
    HiddenSet names;
    for (const core::http::WriteOperation& operation : core::http::write_operations())
        if (!operation.command_path.empty())
            names.insert(mcp::tool_name_for_path(app_name, path_key(operation.command_path)));
    return names;
}

void mcp_serve_command(const McpServeOptions& options) {
    const std::string_view app_name = kProgramName;
    auto hidden = std::make_shared<const HiddenSet>(options.enable_write ? HiddenSet{} : mcp_write_tool_names(app_name));
    const auto registry = published_registry();
    auto tools = std::make_shared<const mcp::McpToolSet>(
        mcp::McpToolSet::from_registry(*registry, std::string(app_name), true));
    auto resources = std::make_shared<mcp::McpResourceRegistry>();
    log_exported_tools(*tools, *hidden, options.enable_write);

    if (options.transport == "stdio") return serve_stdio(options, std::move(tools), std::move(resources), std::move(hidden));
    serve_http(options, std::move(tools), std::move(resources), std::move(hidden));
}

}  // namespace plumewise::cli::mcp
