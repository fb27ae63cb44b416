#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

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

/// A request answered with a JSON-RPC error: the code, the text as message, and data when set.
/// It ends that request only; the session goes on.
class McpError : public std::runtime_error {
public:
    McpError(int code, const std::string& message, std::optional<nlohmann::json> data = std::nullopt)
        : std::runtime_error(message), code_(code), data_(std::move(data)) {}

    /// -32601 with the method name as its message.
    static McpError method_not_found(std::string_view method) { return {kMethodNotFound, std::string(method)}; }

    int code() const noexcept { return code_; }
    const std::optional<nlohmann::json>& data() const noexcept { return data_; }

    /// {code, message, data when set}.
    nlohmann::json to_json() const;

private:
    int code_;
    std::optional<nlohmann::json> data_;
};

}  // namespace plumewise::framework::mcp
