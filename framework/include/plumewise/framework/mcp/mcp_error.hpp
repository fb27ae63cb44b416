#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace plumewise::framework::mcp {

// JSON-RPC error codes the server answers with; the tool bridge brings its own.
inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;
inline constexpr int kUnsupportedProtocolVersion = -32022;
inline constexpr int kResourceNotFound = -32002;
inline constexpr int kTaskPanicked = -32004;
inline constexpr int kToolDenied = -32005;
/// A call its client cancelled; the answer is not sent.
inline constexpr int kRequestCancelled = -32800;

/// The MCP subsystem's one failure. A Request error answers one request with a JSON-RPC error
/// (the code, the text as message, and data when set) and the session goes on; a Serve error
/// ends `mcp serve` with its text; a Deploy error is an agent configuration writer's refusal,
/// which `mcp install` reports apart from the writer's other failures.
class McpError : public std::runtime_error {
public:
    enum class Kind { Request, Serve, Deploy };

    /// A Request error.
    McpError(int code, const std::string& message);
    McpError(int code, const std::string& message, const nlohmann::json& data);

    /// -32601 with the method name as its message.
    static McpError method_not_found(std::string_view method) { return {kMethodNotFound, std::string(method)}; }
    /// `message` is the whole text the user sees.
    static McpError serve(const std::string& message) { return {Kind::Serve, message}; }
    static McpError deploy(const std::string& message) { return {Kind::Deploy, message}; }

    Kind kind() const noexcept { return kind_; }
    /// The JSON-RPC code of a Request error; kInternalError for the others.
    int code() const noexcept { return code_; }

    /// {code, message, data when set}.
    nlohmann::json to_json() const;

protected:
    /// For a writer's own refusals, which carry a kind of their own as well.
    McpError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}

private:
    Kind kind_ = Kind::Request;
    int code_ = kInternalError;
    std::shared_ptr<const nlohmann::json> data_;
};

}  // namespace plumewise::framework::mcp
