/*
 * Chooses which registered commands become tools, names them, and hands out the tools offered to
 * one caller. from_registry filters the registry's entries and files the accepted ones in two maps
 * under the same tool name, one for the bridge's configuration and one for the static tools.
 * Per-caller tools are not stored here: they are fetched through a callback on each call and moved
 * into the offered list.
 */
#include "plumewise/framework/mcp/tool_set.hpp"

#include <algorithm>

#include "mcp/mcp_log.hpp"
#include "plumewise/framework/log/framework_log.hpp"

namespace plumewise::framework::mcp {

namespace {

// The slash keeps the match to whole segments: auth and auth/login match, authors does not.
bool is_auth_path(std::string_view path) { return path == "auth" || path.starts_with("auth/"); }

}  // namespace

std::string tool_name_for_path(std::string_view app_name, std::string_view path_key) {
    std::string name = std::string(app_name) + "_" + std::string(path_key);
    // Replacement starts after the app name and its underscore, so only the path is changed:
    // my-app with db/migrate gives my-app_db_migrate.
    std::replace(name.begin() + static_cast<std::ptrdiff_t>(app_name.size()) + 1, name.end(), '/', '_');
    return name;
}

McpToolSet McpToolSet::from_registry(const command::CommandRegistry& registry, std::string app_name, bool expose_mcp_only,
                                     const std::optional<std::string>& serving_command_path) {
    if (app_name == "unknown")
        log::log_warning(kMcpLogTarget, "MCP: app_name is 'unknown'; use with_version() to set a proper name");
    McpToolSet set;
    for (const auto& [path, entry] : registry.entries()) {
        if (serving_command_path && *serving_command_path == path) continue;
        if (is_auth_path(path)) continue;
        if (expose_mcp_only && !entry.expose_mcp) continue;
        std::string name = tool_name_for_path(app_name, path);
        // Both maps must use the same key, so name is copied here and moved only in the second
        // insertion.
        set.bridge_config_.tools.insert_or_assign(name, entry);
        set.static_tools_.insert_or_assign(std::move(name), ToolSource{.visibility = std::nullopt,
                                                                       .annotations = nlohmann::json(),
                                                                       .command = entry});
    }
    if (expose_mcp_only && set.static_tools_.empty())
        log::log_warning(kMcpLogTarget,
                         "MCP: ExposeMcpOnly policy produced an empty tool set; no commands have expose_mcp: true");
    set.app_name_ = std::move(app_name);
    return set;
}

std::vector<PerCallerTool> McpToolSet::per_caller_tools(const tool_bridge::CallerContext* caller) const {
    if (!per_caller_ || !per_caller_->tools) return {};
    return per_caller_->tools(caller);
}

std::vector<tool_bridge::OfferedTool> McpToolSet::list_tools_for_caller(const tool_bridge::CallerContext* caller) const {
    std::vector<tool_bridge::OfferedTool> offered;
    for (PerCallerTool& tool : per_caller_tools(caller))
        offered.push_back(tool_bridge::OfferedTool{.name = std::move(tool.name), .entry = std::move(tool.source.command)});
    return offered;
}

}  // namespace plumewise::framework::mcp
