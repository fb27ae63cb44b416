/*
 * Builds the bridge's errors through one factory per kind. Each sets a message with a fixed prefix
 * for what() and the bare reason as detail, so replies can use either. Handler failures also carry
 * the original exception and the output written before it.
 */
#include "plumewise/framework/tool_bridge/tool_bridge_error.hpp"

namespace plumewise::framework::tool_bridge {

namespace {

// The handler error's own message; causes nested in it stay out.
std::string message_of(const std::exception_ptr& error) {
    // An exception_ptr can be inspected only by rethrowing it, and it must not be null. Exceptions
    // not derived from std::exception have no message to read.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return "unknown error";
    }
}

// A string literal and a string_view cannot be joined with +, so the view is copied first.
std::string text(std::string_view view) { return std::string(view); }

}  // namespace

ToolBridgeError::ToolBridgeError(Kind kind, const std::string& message, std::string_view detail,
                                 std::exception_ptr handler_error)
    : std::runtime_error(message), kind_(kind), detail_(detail), handler_error_(std::move(handler_error)) {}

ToolBridgeError ToolBridgeError::tool_not_found(std::string_view tool_name) {
    return {Kind::ToolNotFound, "MCP_CMD_NOT_FOUND: tool '" + text(tool_name) + "' not registered", tool_name};
}

ToolBridgeError ToolBridgeError::arg_validation_failed(std::string_view message) {
    return {Kind::ArgValidationFailed, "MCP_ARG_VALIDATION_FAILED: " + text(message), message};
}

ToolBridgeError ToolBridgeError::gate_denied(std::string_view reason) {
    return {Kind::GateDenied, "MCP_TOOL_DENIED: " + text(reason), reason};
}

ToolBridgeError ToolBridgeError::gate_failed(std::string_view reason) {
    return {Kind::GateFailed, "MCP_TOOL_GATE_FAILED: " + text(reason), reason};
}

ToolBridgeError ToolBridgeError::command_execution_failed(std::exception_ptr handler_error, std::string output) {
    // Read before handler_error is moved into the new error.
    const std::string message = message_of(handler_error);
    ToolBridgeError error{Kind::CommandExecutionFailed, "MCP_EXECUTION_FAILED: " + message, message,
                          std::move(handler_error)};
    // Set afterwards because the constructor takes no output.
    error.output_ = std::move(output);
    return error;
}

// The numbers lie in the range JSON-RPC leaves to servers, -32000 to -32099. Clients may depend on
// them, so an existing kind should keep its number.
int ToolBridgeError::protocol_code() const noexcept {
    switch (kind_) {
        case Kind::ToolNotFound: return -32001;
        case Kind::ArgValidationFailed: return -32002;
        case Kind::CommandExecutionFailed: return -32003;
        case Kind::GateDenied: return -32005;
        case Kind::GateFailed: return -32006;
    }
    return -32003;
}

}  // namespace plumewise::framework::tool_bridge
