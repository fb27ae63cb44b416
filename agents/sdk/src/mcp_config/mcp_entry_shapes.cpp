/*
 * Knows where each supported agent keeps its MCP servers and what one entry must look like there.
 * A key becomes an McpAgent through mcp_agent_of, and that value then picks the file path, the
 * JSON container and the entry shape. One constexpr table feeds both the key lookup and the paths,
 * so the two cannot disagree. The entry builders turn the request's server, stdio or http, into a
 * JSON or TOML value and return it; no file is read or written here.
 */
#include "mcp_config/mcp_entry_shapes.hpp"

#include <array>
#include <nlohmann/json.hpp>
#include <utility>

namespace plumewise::agents::sdk::mcp_config {

namespace fs = std::filesystem;
using framework::mcp::McpHttpServer;
using framework::mcp::McpStdioServer;

namespace {

struct AgentFiles {
    std::string_view key;
    McpAgent agent;
    std::string_view project_file;  ///< below the project root
    std::string_view home_file;     ///< below the home folder; empty when it lives in AppData
};

// An empty home_file sends a user-wide request to the platform configuration folder.
// mcp_config_file tells only Copilot apart there and gives every other such agent opencode's path,
// so a new row with an empty home_file needs its own branch.
constexpr std::array kAgents{
    AgentFiles{"cursor", McpAgent::Cursor, ".cursor/mcp.json", ".cursor/mcp.json"},
    AgentFiles{"claude", McpAgent::Claude, ".mcp.json", ".claude.json"},
    AgentFiles{"gemini", McpAgent::Gemini, ".gemini/settings.json", ".gemini/settings.json"},
    AgentFiles{"copilot", McpAgent::Copilot, ".vscode/mcp.json", ""},
    AgentFiles{"opencode", McpAgent::Opencode, "opencode.json", ""},
    AgentFiles{"codex", McpAgent::Codex, ".codex/config.toml", ".codex/config.toml"},
};

// Built from kAgents at compile time, so a new row shows up here in table order. Its static
// storage keeps the span from mcp_capable_agents valid for the whole run.
constexpr auto kMcpAgentKeys = [] {
    std::array<std::string_view, kAgents.size()> keys{};
    for (std::size_t i = 0; i < kAgents.size(); ++i) keys[i] = kAgents[i].key;
    return keys;
}();

const AgentFiles& files_of(McpAgent agent) {
    for (const AgentFiles& files : kAgents)
        if (files.agent == agent) return files;
    // Reached only by a value without a row; each of the six enumerators has one.
    return kAgents.front();
}

// The platform's per-user configuration folder, where the editor and opencode read their user
// files; when it cannot be told, APPDATA, or the roaming folder below the home folder.
fs::path user_config_folder(const catalog::KnownFolders& folders, const fs::path& home) {
    if (folders.roaming_config) return *folders.roaming_config;
    return folders.app_data ? *folders.app_data : home / "AppData" / "Roaming";
}

nlohmann::json string_object(const StringMap& map) {
    // A default nlohmann value is null, so without this start an empty map would be written as
    // null instead of {}.
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, value] : map) object[key] = value;
    return object;
}

// Opencode wants program and arguments in one array: command "npx" with args "-y" and "srv"
// becomes ["npx", "-y", "srv"]. For the others args stays a separate member, written even when
// empty. An unset env leaves its member out, while a set but empty one gives {}.
nlohmann::json stdio_entry(McpAgent agent, const McpStdioServer& server) {
    nlohmann::json entry = nlohmann::json::object();
    if (agent == McpAgent::Opencode) {
        nlohmann::json command = nlohmann::json::array({server.command});
        for (const std::string& arg : server.args) command.push_back(arg);
        // This replaces the whole entry, so the environment has to be added after it.
        entry = {{"type", "local"}, {"command", std::move(command)}, {"enabled", true}};
        if (server.env) entry["environment"] = string_object(*server.env);
        return entry;
    }
    if (agent == McpAgent::Copilot) entry["type"] = "stdio";
    entry["command"] = server.command;
    entry["args"] = server.args;
    if (server.env) entry["env"] = string_object(*server.env);
    return entry;
}

nlohmann::json http_entry(McpAgent agent, const McpHttpServer& server) {
    nlohmann::json entry = {{"url", server.url}};
    if (agent == McpAgent::Copilot) entry["type"] = "http";
    if (agent == McpAgent::Opencode) {
        entry["type"] = "remote";
        entry["enabled"] = true;
    }
    if (server.headers) entry["headers"] = string_object(*server.headers);
    return entry;
}

core::toml::Table string_table(const StringMap& map) {
    core::toml::Table table;
    for (const auto& [key, value] : map) table.set(key, value);
    return table;
}

}  // namespace

std::span<const std::string_view> mcp_capable_agents() { return kMcpAgentKeys; }

std::optional<McpAgent> mcp_agent_of(std::string_view key) {
    for (const AgentFiles& files : kAgents)
        if (files.key == key) return files.agent;
    return std::nullopt;
}

// The home folder is required before the scope is looked at, so a project request throws without
// one too. For Claude, a global request with home /home/u gives /home/u/.claude.json, a project
// request .mcp.json below the project root.
fs::path mcp_config_file(McpAgent agent, const McpDeployRequest& request, const catalog::KnownFolders& folders) {
    if (!folders.home) throw McpDeployError::no_home_dir();
    const AgentFiles& files = files_of(agent);
    if (!request.global) return request.project_root / files.project_file;
    if (!files.home_file.empty()) return *folders.home / files.home_file;
    const fs::path config = user_config_folder(folders, *folders.home);
    if (agent == McpAgent::Copilot) return config / "Code" / "User" / "mcp.json";
    return config / "opencode" / "opencode.json";
}

std::string_view json_container(McpAgent agent) {
    if (agent == McpAgent::Copilot) return "servers";
    if (agent == McpAgent::Opencode) return "mcp";
    return "mcpServers";
}

// Whatever is not stdio must be http: std::get throws std::bad_variant_access for any other state
// of the variant.
nlohmann::json json_server_entry(McpAgent agent, const McpDeployRequest& request) {
    if (const auto* stdio = std::get_if<McpStdioServer>(&request.server)) return stdio_entry(agent, *stdio);
    return http_entry(agent, std::get<McpHttpServer>(request.server));
}

core::toml::Table toml_server_entry(const McpDeployRequest& request) {
    core::toml::Table entry;
    if (const auto* stdio = std::get_if<McpStdioServer>(&request.server)) {
        entry.set("command", stdio->command);
        // Unlike the JSON form, empty args are left out altogether.
        if (!stdio->args.empty()) entry.set("args", core::toml::Array(stdio->args));
        if (stdio->env) entry.set("env", string_table(*stdio->env));
        return entry;
    }
    const auto& http = std::get<McpHttpServer>(request.server);
    entry.set("url", http.url);
    if (http.headers) entry.set("http_headers", string_table(*http.headers));
    return entry;
}

}  // namespace plumewise::agents::sdk::mcp_config
