/*
 * Offers the MCP config functions as methods, running the deploy on a blocking thread while the
 * caller waits for its result.
 */
#include <future>

#include "plumewise/agents/sdk/mcp_config/mcp_deploy.hpp"
#include "plumewise/core/runtime/process_runtime.hpp"

namespace plumewise::agents::sdk::mcp_config {

std::string McpConfigDeployer::agent_alias(std::string_view agent) const { return mcp_agent_alias(agent); }

StringMap McpConfigDeployer::parse_assignments(std::span<const std::string> items) const {
    return parse_env_assignments(items);
}

// File work stays off the runtime's workers.
std::filesystem::path McpConfigDeployer::deploy(const McpDeployRequest& request) const {
    std::promise<std::filesystem::path> written;
    std::future<std::filesystem::path> result = written.get_future();
    // Capturing `request` by reference works because this function waits in `get()` below.
    core::runtime::post_blocking([&request, &written] {
        try {
            written.set_value(deploy_mcp_server(request, catalog::KnownFolders::current()));
        } catch (...) {
            // Hands the failure to `get()`, which rethrows it; with the promise left unset, the
            // caller would wait forever.
            written.set_exception(std::current_exception());
        }
    });
    return result.get();
}

}  // namespace plumewise::agents::sdk::mcp_config
