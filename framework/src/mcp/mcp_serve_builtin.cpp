#include "plumewise/framework/mcp/mcp_serve_builtin.hpp"

#include <utility>

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include "plumewise/framework/log/framework_log.hpp"
#include "mcp/mcp_log.hpp"
#include "plumewise/framework/command/app_errors.hpp"
#include "plumewise/framework/command/command_registry.hpp"
#include "plumewise/framework/mcp/http_transport.hpp"
#include "plumewise/framework/mcp/mcp_output_mode.hpp"
#include "plumewise/framework/mcp/mcp_serve_support.hpp"
#include "plumewise/framework/mcp/server_handler.hpp"
#include "plumewise/framework/command/run_context.hpp"
#include "plumewise/framework/spec/validated_args.hpp"

namespace plumewise::framework::mcp {

namespace {

constexpr const char* kServePath = "mcp/serve";

std::string text_or(const ValidatedArgs& args, const std::string& name, std::string_view fallback) {
    const ArgValue* value = args.get(name);
    return value != nullptr ? to_text(*value) : std::string(fallback);
}

bool writes_standard_output(const spdlog::sinks::sink* sink) {
    return dynamic_cast<const spdlog::sinks::ansicolor_stdout_sink_mt*>(sink) != nullptr ||
           dynamic_cast<const spdlog::sinks::stdout_sink_mt*>(sink) != nullptr;
}

// Standard output carries the protocol alone. An application that set up no logging still has
// spdlog's own logger, which writes there: its events move to standard error.
void keep_log_off_standard_output() {
    for (spdlog::sink_ptr& sink : spdlog::default_logger()->sinks())
        if (writes_standard_output(sink.get())) sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
}

class McpServeHandler final : public CommandHandler {
public:
    McpServeHandler(std::string app_name, std::string app_version)
        : identity_{std::move(app_name), std::move(app_version)} {}

    void run(ValidatedArgs args, RunContext& context) override {
        const std::string transport = text_or(args, "transport", "http");
        const std::string host = text_or(args, "host", kDefaultHost);
        const std::string port = text_or(args, "port", kDefaultPort);
        const std::string path = text_or(args, "path", kDefaultPath);
        if (transport == "stdio") check_stdio_options(host, port, path);
        if (context.registry() == nullptr) throw AppError::not_available("mcp serve");

        auto tools = std::make_shared<const McpToolSet>(
            McpToolSet::from_registry(*context.registry(), identity_.name, false, std::string(kServePath)));
        static const ValidatedArgs kNoArgs;
        const McpOutputMode mode =
            mcp_output_mode(context.global_args() != nullptr ? *context.global_args() : kNoArgs, args);
        if (transport != "stdio") return serve_http_sessions(std::move(tools), host, port, path, mode);
        serve_stdio_session(std::move(tools), mode);
    }

private:
    void serve_http_sessions(std::shared_ptr<const McpToolSet> tools, const std::string& host, const std::string& port,
                             const std::string& path, McpOutputMode mode) const {
        const std::uint16_t requested = parse_port(port, "\u2013");
        check_http_path(path);
        auto resources = std::make_shared<McpResourceRegistry>();
        auto factory = [tools, resources]() -> std::shared_ptr<McpHandler> {
            auto handler = std::make_shared<McpServerHandler>(tools, TransportMode::Http);
            handler->set_resources(resources);
            return handler;
        };
        auto service = std::make_shared<McpHttpService>(std::move(factory), identity_);
        BoundMcpHttp bound = bind_mcp_http(mcp_http_router(path, std::move(service)), host, requested);
        // The port actually bound, so that port 0 shows the one the system chose.
        const McpBannerInfo banner = banner_info_for_http(host, bound.port, path, *tools);
        log_info(kMcpLogTarget, "MCP server listening on " + *banner.url);
        log_exported(*tools);
        mcp_banner(banner, mode.quiet, mode.json);
        serve_mcp_http(*bound.server);
    }

    void serve_stdio_session(std::shared_ptr<const McpToolSet> tools, McpOutputMode mode) const {
        keep_log_off_standard_output();
        log_info(kMcpLogTarget, "MCP stdio server starting (stdin/stdout)");
        log_exported(*tools);
        mcp_banner(banner_info_for_stdio(*tools), mode.quiet, mode.json);
        auto handler = std::make_shared<McpServerHandler>(std::move(tools), TransportMode::Stdio);
        handler->set_tool_call_lock(std::make_shared<std::mutex>());
        serve_process_stdio(std::move(handler), identity_);
        log_info(kMcpLogTarget, "MCP_STDIO_EOF: stdin closed; shutting down cleanly");
    }

    static void log_exported(const McpToolSet& tools) {
        log_info(kMcpLogTarget, "MCP: exported " + std::to_string(tools.static_tools().size()) + " tools");
        log_info(kMcpLogTarget, "MCP: exported 0 resources");
    }

    ServerIdentity identity_;
};

}  // namespace

std::shared_ptr<CommandHandler> mcp_serve_handler(std::string app_name, std::string app_version) {
    return std::make_shared<McpServeHandler>(std::move(app_name), std::move(app_version));
}

}  // namespace plumewise::framework::mcp
