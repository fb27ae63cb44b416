/*
 * Builds the errors for MCP deployment, each pairing a kind with its message. Some factories
 * compose the whole sentence, while `config` and `wrapping` take the text as given.
 */
#include "plumewise/agents/sdk/mcp_config/mcp_deploy.hpp"

namespace plumewise::agents::sdk::mcp_config {

namespace {

std::string joined_capable_agents() {
    std::string keys;
    // The separator goes before each key but the first, so two keys `a` and `b` give `a, b`.
    for (std::string_view key : mcp_capable_agents()) keys += (keys.empty() ? "" : ", ") + std::string(key);
    return keys;
}

}  // namespace

McpDeployError McpDeployError::unknown_agent(std::string_view agent) {
    return {Kind::UnknownAgent, "unknown agent key: " + std::string(agent)};
}

// For a key the catalog knows but deployment cannot handle; the list is built at call time from
// mcp_capable_agents.
McpDeployError McpDeployError::unsupported(std::string_view agent) {
    return {Kind::Unsupported, "agent '" + std::string(agent) + "' does not support MCP deploy via tarnex: only [" +
                                   joined_capable_agents() + "] are implemented"};
}

McpDeployError McpDeployError::no_home_dir() { return {Kind::NoHomeDir, "could not resolve user home directory"}; }

McpDeployError McpDeployError::already_exists(std::string_view name) {
    return {Kind::AlreadyExists, "MCP server '" + std::string(name) + "' already exists (pass overwrite=true to replace)"};
}

McpDeployError McpDeployError::invalid_env(std::string_view item) {
    return {Kind::InvalidEnv, "invalid --env value (expected KEY=value): " + std::string(item)};
}

McpDeployError McpDeployError::config(std::string_view message) { return {Kind::Config, std::string(message)}; }

// Keeps only the text of the caught exception, so the caller has to choose the kind that names the
// failed step.
McpDeployError McpDeployError::wrapping(Kind kind, std::string_view message) { return {kind, std::string(message)}; }

}  // namespace plumewise::agents::sdk::mcp_config
