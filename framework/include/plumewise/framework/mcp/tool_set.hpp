#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/framework/command/command_registry.hpp"
#include "plumewise/framework/mcp/tool_records.hpp"
#include "plumewise/framework/tool_bridge/tool_bridge.hpp"

namespace plumewise::framework::mcp {

/// What the HTTP transport knows of the request that carried an MCP message.
struct McpHttpRequest {
    std::map<std::string, std::string> headers;  ///< names in lower case
};

/// A tool that the per-caller provider offers; with a definition it is listed from that.
struct PerCallerTool {
    std::string name;
    ToolSource source;
    std::optional<McpToolDefinition> definition;
};

/// An application hook that adds tools for the calling HTTP client.
struct PerCallerToolProvider {
    /// Derives the caller from the HTTP request; absent: no caller is ever known.
    std::function<std::shared_ptr<tool_bridge::CallerContext>(const McpHttpRequest&)> context;
    /// The tools of one caller (null: none known); absent: the hook is not set.
    std::function<std::vector<PerCallerTool>(const tool_bridge::CallerContext*)> tools;
};

/// "{app}_{path with every / replaced by _}": the tool name of a command path.
std::string tool_name_for_path(std::string_view app_name, std::string_view path_key);

/// The commands a server offers as tools, by tool name. Built once per server run, then shared
/// read-only by every session; it also serves the bridge the tools offered per caller.
class McpToolSet final : public tool_bridge::OfferedToolSource {
public:
    using StaticTools = std::map<std::string, ToolSource, std::less<>>;

    /// Every command of `registry` except the one at `serving_command_path`, those at "auth" or
    /// under "auth/", and, with `expose_mcp_only`, those not marked for MCP. Never fails; an
    /// application named "unknown" and an empty marked-only set are logged as warnings.
    static McpToolSet from_registry(const command::CommandRegistry& registry, std::string app_name, bool expose_mcp_only,
                                    const std::optional<std::string>& serving_command_path = std::nullopt);

    const std::string& app_name() const { return app_name_; }
    const StaticTools& static_tools() const { return static_tools_; }
    /// The static tools as the bridge looks them up.
    const tool_bridge::ToolBridgeConfig& bridge_config() const { return bridge_config_; }
    /// The global option values every call runs with: the server's own command line's.
    void set_global_args(spec::ValidatedArgs values) { bridge_config_.global_args = std::move(values); }

    const std::shared_ptr<const PerCallerToolProvider>& per_caller() const { return per_caller_; }
    void set_per_caller(std::shared_ptr<const PerCallerToolProvider> provider) { per_caller_ = std::move(provider); }
    /// The provider's tools for `caller`; empty without a provider.
    std::vector<PerCallerTool> per_caller_tools(const tool_bridge::CallerContext* caller) const;

    std::vector<tool_bridge::OfferedTool> list_tools_for_caller(const tool_bridge::CallerContext* caller) const override;

private:
    std::string app_name_;
    StaticTools static_tools_;
    tool_bridge::ToolBridgeConfig bridge_config_;
    std::shared_ptr<const PerCallerToolProvider> per_caller_;
};

}  // namespace plumewise::framework::mcp
