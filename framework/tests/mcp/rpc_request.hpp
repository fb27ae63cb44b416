#pragma once

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace plumewise::framework::mcp::test {

/// A JSON-RPC request; without `params` the message has none, as a client may send it.
inline nlohmann::json request(int id, const std::string& method, nlohmann::json params = nullptr) {
    nlohmann::json message = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
    if (!params.is_null()) message["params"] = std::move(params);
    return message;
}

}  // namespace plumewise::framework::mcp::test
