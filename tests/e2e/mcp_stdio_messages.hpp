#pragma once

// The JSON-RPC lines of a `mcp serve --transport stdio` session as a client writes them: a request,
// the initialize handshake and a tool call, each one line.

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace plumewise::e2e::mcp_stdio {

inline std::string request_line(int id, const std::string& method, nlohmann::json params = nlohmann::json()) {
    nlohmann::json message = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
    if (!params.is_null()) message["params"] = std::move(params);
    return message.dump() + "\n";
}

/// The initialize request (id 1) offering `version`.
inline std::string initialize(const std::string& version = "2025-06-18") {
    return request_line(1, "initialize",
                        {{"protocolVersion", version},
                         {"capabilities", nlohmann::json::object()},
                         {"clientInfo", {{"name", "e2e"}, {"version", "1"}}}});
}

inline const std::string kInitialized = R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n";

inline std::string call(int id, const std::string& tool, nlohmann::json arguments = nlohmann::json::object()) {
    return request_line(id, "tools/call", {{"name", tool}, {"arguments", std::move(arguments)}});
}

}  // namespace plumewise::e2e::mcp_stdio
