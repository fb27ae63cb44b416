/*
 * Carries an MCP error code and message as an exception, with optional JSON data. The data sits
 * behind a shared pointer, so copies of the exception share it, and to_json leaves the key out
 * when none was given.
 */
#include "plumewise/framework/mcp/mcp_error.hpp"

#include <nlohmann/json.hpp>

namespace plumewise::framework::mcp {

McpError::McpError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}

McpError::McpError(int code, const std::string& message, const nlohmann::json& data)
    : std::runtime_error(message), code_(code), data_(std::make_shared<const nlohmann::json>(data)) {}

nlohmann::json McpError::to_json() const {
    nlohmann::json error = {{"code", code_}, {"message", what()}};
    if (data_) error["data"] = *data_;
    return error;
}

}  // namespace plumewise::framework::mcp
