/*
 * Runs the MCP server over standard input and output or over HTTP. A request built from the
 * command line and the application's settings go into one server object, which prepares the tool
 * set, hidden names and resources once and hands them to the handler of each session. Start-up
 * checks the options first, then logs and prints the banner, then serves until the transport
 * returns. Over stdio, logs and banner must stay off standard output, because the protocol runs
 * there.
 */
#include "plumewise/framework/mcp/mcp_serve_builtin.hpp"

#include <cstdio>
#include <mutex>
#include <utility>

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include "mcp/mcp_log.hpp"
#include "plumewise/framework/command/app_errors.hpp"
#include "plumewise/framework/command/command_registry.hpp"
#include "plumewise/framework/command/run_context.hpp"
#include "plumewise/framework/log/framework_log.hpp"
#include "plumewise/framework/mcp/http_transport.hpp"
#include "plumewise/framework/mcp/mcp_banner.hpp"
#include "plumewise/framework/mcp/mcp_serve_support.hpp"
#include "plumewise/framework/mcp/protocol_session.hpp"
#include "plumewise/framework/mcp/server_handler.hpp"
#include "plumewise/framework/mcp/tool_set.hpp"
#include "plumewise/framework/spec/validated_args.hpp"

namespace plumewise::framework::mcp {

namespace {

using HiddenSet = std::set<std::string, std::less<>>;

constexpr const char* kServePath = "mcp/serve";

// Recognises the coloured and the plain thread-safe stdout sinks by their exact class family;
// sinks of other types are left alone. The stderr sinks are separate classes and don't match.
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

// One write, so that the line stays whole beside the log's.
void write_stderr_line(const std::string& text) {
    const std::string line = text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

// The tools of a run; they run against what the server's own command line chose (a folder, a
// scope), wherever on that line the options stood.
McpToolSet served_tools(const McpServeSettings& settings, const McpServeRequest& request,
                        const command::CommandRegistry& registry) {
    McpToolSet tools =
        McpToolSet::from_registry(registry, settings.app_name, settings.marked_commands_only, std::string(kServePath));
    // Set while the tool set is still a local value, since the server shares it as const from then
    // on.
    tools.set_global_args(request.global_args);
    return tools;
}

// A run of the server: its settings, its command line and what its sessions share.
class McpServer {
public:
    // With writing enabled the hidden set is empty, so the banner filter and the policy wrapper
    // both let everything through. Otherwise it holds the names in write_tools. An empty log
    // target in the settings selects the default one.
    McpServer(const McpServeSettings& settings, const McpServeRequest& request, const command::CommandRegistry& registry)
        : settings_(settings),
          request_(request),
          log_target_(settings.log_target.empty() ? std::string(kMcpLogTarget) : settings.log_target),
          hidden_(std::make_shared<const HiddenSet>(request.enable_write ? HiddenSet{} : settings.write_tools)),
          tools_(std::make_shared<const McpToolSet>(served_tools(settings, request, registry))),
          identity_{settings.app_name, settings.app_version},
          resources_(std::make_shared<McpResourceRegistry>()) {}

    void run() const {
        // Anything other than "stdio" is served over HTTP.
        if (request_.transport == "stdio") return serve_stdio();
        serve_http();
    }

private:
    void serve_stdio() const {
        // Runs before any output, so options it rejects with an exception leave no log line or
        // banner behind.
        check_stdio_options(request_.host, request_.port, request_.path);
        keep_log_off_standard_output();
        log_exported_tools();
        log::log_info(log_target_, "MCP stdio server starting (stdin/stdout)");
        mcp_banner(remove_hidden_rows(banner_info_for_stdio(*tools_), *hidden_), request_.mode.quiet,
                   request_.mode.json);
        // Blocks for the whole session. One handler is enough here because the process serves a
        // single client on its standard streams.
        const std::string reason = serve_process_stdio(session_handler(TransportMode::Stdio), identity_);
        log::log_info(log_target_, "MCP stdio server stopped: " + reason);
    }

    void serve_http() const {
        // Port and path are checked before the socket is opened, so bad text fails without binding
        // anything.
        const std::uint16_t requested = parse_port(request_.port, settings_.port_range_dash);
        check_http_path(request_.path);
        log_exported_tools();
        // The service calls this function to make handlers, and it captures this object by
        // pointer, so the service must not be used after run returns.
        auto service = std::make_shared<McpHttpService>([this] { return session_handler(TransportMode::Http); },
                                                        identity_);
        // Binding comes before the banner and the listening message, because only the bound socket
        // knows the final port when port 0 was requested.
        BoundMcpHttp bound = bind_mcp_http(mcp_http_router(request_.path, std::move(service)), request_.host, requested);
        // Written straight to standard error, so neither the quiet setting nor the log
        // configuration suppresses it.
        if (request_.enable_write && !is_loopback_bind_host(request_.host)) {
            write_stderr_line("Warning: write tools are enabled on " + request_.host +
                              ", which other machines can reach; anyone who can connect can change this project");
        }
        // The port actually bound, so that port 0 shows the one the system chose.
        const McpBannerInfo banner =
            remove_hidden_rows(banner_info_for_http(request_.host, bound.port, request_.path, *tools_), *hidden_);
        // The URL can be dereferenced without a check because banner_info_for_http always sets it.
        log::log_info(log_target_, "MCP server listening on " + *banner.url);
        mcp_banner(banner, request_.mode.quiet, request_.mode.json);
        serve_mcp_http(*bound.server);
    }

    // Every session gets a handler of its own; they share the tool set, resources and hidden set.
    std::shared_ptr<McpHandler> session_handler(TransportMode mode) const {
        auto inner = std::make_shared<McpServerHandler>(tools_, mode, settings_.spawner);
        inner->set_resources(resources_);
        inner->set_failure_status(settings_.failure_status);
        // A stdio handler gets a mutex for its tool calls; HTTP handlers are left without one.
        if (mode == TransportMode::Stdio) inner->set_tool_call_lock(std::make_shared<std::mutex>());
        // The policy wrapper is the outermost layer, so requests meet it before the inner handler.
        // It holds the same set the banner was filtered with, which keeps the two in agreement.
        return std::make_shared<WriteToolPolicyHandler>(std::move(inner), hidden_);
    }

    // The count as the server states it: the hidden names are subtracted whether or not each one
    // is a tool of this set.
    void log_exported_tools() const {
        const std::size_t total = tools_->static_tools().size();
        if (settings_.write_tools.empty()) {
            log::log_info(log_target_, "MCP: " + std::to_string(total) + " tools exported");
            return;
        }
        // The sizes are unsigned, so the subtraction is guarded: 12 tools with 3 hidden names
        // gives 9, while 2 tools with 3 hidden names gives 0 instead of wrapping to a huge count.
        const std::size_t exported = total > hidden_->size() ? total - hidden_->size() : 0;
        log::log_info(log_target_, "MCP: " + std::to_string(exported) + " tools exported; " +
                                  std::to_string(hidden_->size()) + " write tools " +
                                  (request_.enable_write ? "enabled"
                                                         : "hidden and refused (pass --enable-write to allow them)"));
    }

    // The settings and the request outlive the run: serve_mcp holds them until it returns.
    const McpServeSettings& settings_;
    const McpServeRequest& request_;
    // Shared with the policy wrapper of each session and never changed after construction, as is
    // the tool set below.
    std::string log_target_;
    std::shared_ptr<const HiddenSet> hidden_;
    std::shared_ptr<const McpToolSet> tools_;
    ServerIdentity identity_;
    std::shared_ptr<McpResourceRegistry> resources_;
};

// Converts whatever type the argument has to text, so the enumerated transport and the plain text
// options can be read the same way.
std::string text_or(const spec::ValidatedArgs& args, const std::string& name, std::string_view fallback) {
    const spec::ArgValue* value = args.get(name);
    return value != nullptr ? spec::to_text(*value) : std::string(fallback);
}

class McpServeHandler final : public command::CommandHandler {
public:
    McpServeHandler(std::string app_name, std::string app_version)
        : settings_{.app_name = std::move(app_name), .app_version = std::move(app_version)} {}

    void run(spec::ValidatedArgs args, command::RunContext& context) override {
        // Static so that the reference below can bind to it when the context has no global
        // arguments.
        static const spec::ValidatedArgs kNoArgs;
        const spec::ValidatedArgs& globals = context.global_args() != nullptr ? *context.global_args() : kNoArgs;
        const McpServeRequest request{.transport = text_or(args, "transport", "http"),
                                      .host = text_or(args, "host", kDefaultHost),
                                      .port = text_or(args, "port", kDefaultPort),
                                      .path = text_or(args, "path", kDefaultPath),
                                      .mode = mcp_output_mode(globals, args),
                                      .global_args = globals};
        // The tools come from the command registry, so without one there is nothing to serve and
        // the command reports itself as not available.
        if (context.registry() == nullptr) throw command::AppError::not_available("mcp serve");
        serve_mcp(settings_, request, *context.registry());
    }

private:
    // Kept in the handler because the server refers to the settings for as long as it runs.
    McpServeSettings settings_;
};

}  // namespace

// The call returns only when serving ends. The temporary server lives until then, and so do the
// caller's settings, request and registry, which it uses by reference.
void serve_mcp(const McpServeSettings& settings, const McpServeRequest& request, const command::CommandRegistry& registry) {
    McpServer(settings, request, registry).run();
}

std::shared_ptr<command::CommandHandler> mcp_serve_handler(std::string app_name, std::string app_version) {
    return std::make_shared<McpServeHandler>(std::move(app_name), std::move(app_version));
}

}  // namespace plumewise::framework::mcp
