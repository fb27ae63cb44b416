#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "plumewise/framework/mcp/server_handler.hpp"

namespace plumewise::framework::mcp {

/// Who the server says it is in initialize and server/discover answers.
struct ServerIdentity {
    std::string name;
    std::string version;
};

/// What to do with one accepted message: an answer now, or work whose answer comes later (a
/// tool call), or nothing (notifications and client responses are never answered).
struct Dispatch {
    std::optional<nlohmann::json> reply;
    std::function<nlohmann::json()> deferred;  ///< yields the reply; runs on any thread
};

/// The JSON-RPC and MCP protocol state of one session over one handler: framing checks, the
/// initialize handshake with version negotiation, the per-request `_meta` checks and the method
/// table. Safe to use from several threads.
class McpSession {
public:
    McpSession(std::shared_ptr<McpHandler> handler, ServerIdentity identity);

    /// Checks one parsed message against the session state as it is now, and answers it unless
    /// it is a tool call, which is handed back as deferred work.
    Dispatch accept(nlohmann::json message, const McpRequestContext& request);
    /// `accept` with deferred work run at once.
    std::optional<nlohmann::json> handle(nlohmann::json message, const McpRequestContext& request);

    /// Whether an initialize request has been answered in this session.
    bool initialized() const { return initialized_.load(); }

private:
    Dispatch accept_request(const nlohmann::json& id, const std::string& method, nlohmann::json params,
                            const McpRequestContext& request);
    nlohmann::json initialize(const nlohmann::json& params);
    nlohmann::json answer(const std::string& method, const nlohmann::json& params, bool latest_rules,
                          const McpRequestContext& request);
    nlohmann::json discover() const;

    std::shared_ptr<McpHandler> handler_;
    ServerIdentity identity_;
    std::atomic<bool> initialized_ = false;
};

/// The JSON-RPC answers the protocol layer builds itself.
nlohmann::json rpc_result(const nlohmann::json& id, nlohmann::json result);
nlohmann::json rpc_error(const nlohmann::json& id, int code, const std::string& message);
/// -32700 with id null: a message that is not JSON.
nlohmann::json parse_error_reply();
/// -32600 with id null: a message the transport refused before reading it.
nlohmann::json invalid_request_reply();

/// One message read from a client, or none when parsing refused it: text that is not JSON, or JSON
/// nested deeper than the framework's limit. Both are answered with parse_error_reply().
std::optional<nlohmann::json> read_message(std::string_view text);

/// One line of JSON text for the wire; text that is not UTF-8 is replaced, never thrown on.
std::string wire_text(const nlohmann::json& message);

}  // namespace plumewise::framework::mcp
