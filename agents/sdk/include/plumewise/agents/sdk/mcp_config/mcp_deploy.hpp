#pragma once

// Writes one named MCP server entry into the configuration file of one of six agents, for a
// project or for the user.

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "plumewise/agents/sdk/catalog/known_folders.hpp"
#include "plumewise/agents/sdk/hooks/settings_writer.hpp"
#include "plumewise/framework/mcp/mcp_deployer.hpp"

namespace plumewise::agents::sdk::mcp_config {

using framework::mcp::McpDeployRequest;
using framework::mcp::StringMap;

/// A refusal or failure of a deployment; `what()` is its display text. As the framework's error
/// it is of kind Deploy; kind() here is the writer's own.
class McpDeployError : public framework::mcp::McpError {
public:
    enum class Kind { UnknownAgent, Unsupported, NoHomeDir, Io, Json, TomlParse, TomlWrite, AlreadyExists, InvalidEnv, Config };

    static McpDeployError unknown_agent(std::string_view agent);
    static McpDeployError unsupported(std::string_view agent);
    static McpDeployError no_home_dir();
    static McpDeployError already_exists(std::string_view name);
    static McpDeployError invalid_env(std::string_view item);
    static McpDeployError config(std::string_view message);
    /// Io, Json, TomlParse, TomlWrite: the underlying error's own text.
    static McpDeployError wrapping(Kind kind, std::string_view message);

    Kind kind() const noexcept { return kind_; }

private:
    McpDeployError(Kind kind, const std::string& message)
        : McpError(McpError::Kind::Deploy, message), kind_(kind) {}
    Kind kind_;
};

/// The MCP-capable agents, in their order.
std::span<const std::string_view> mcp_capable_agents();

/// `agent` trimmed, with "vscode" turned into "copilot"; other names keep their case.
std::string mcp_agent_alias(std::string_view agent);

/// KEY=value items, each split at its first "="; a later key replaces an earlier one. Throws
/// McpDeployError InvalidEnv for the first item without "=" or with nothing before it.
StringMap parse_env_assignments(std::span<const std::string> items);

/// The top-level object of the JSON file at `path`, an empty one when there is no file. Throws
/// McpDeployError: Io, Json, or Config when the top level is not an object.
nlohmann::json mcp_json_config_root(const std::filesystem::path& path);

/// `root` with `entry` set as member `name` of its `container` object (created when absent).
/// Throws McpDeployError Config for a root or container that is not an object, AlreadyExists
/// for a taken name without `overwrite`.
nlohmann::json insert_server_entry(nlohmann::json root, std::string_view container, std::string_view name,
                                   nlohmann::json entry, bool overwrite);

/// Writes the request's entry through the settings writer and returns the file written. Throws
/// McpDeployError; before the final write nothing of the file changes. `before_rename`: see
/// hooks::write_config_atomically.
std::filesystem::path deploy_mcp_server(const McpDeployRequest& request, const catalog::KnownFolders& folders,
                                        const hooks::BeforeRename& before_rename = {});

/// The application's writer behind `mcp install`: the user's own folders, the work done on the
/// blocking pool.
class McpConfigDeployer final : public framework::mcp::McpDeployer {
public:
    std::string agent_alias(std::string_view agent) const override;
    StringMap parse_assignments(std::span<const std::string> items) const override;
    std::filesystem::path deploy(const McpDeployRequest& request) const override;
};

}  // namespace plumewise::agents::sdk::mcp_config
