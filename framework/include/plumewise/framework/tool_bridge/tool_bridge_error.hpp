#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

namespace plumewise::framework::tool_bridge {

/// Why a tool call ended without a result. The text is the message of the protocol error that
/// answers it, and `protocol_code` its code.
class ToolBridgeError : public std::runtime_error {
public:
    enum class Kind {
        ToolNotFound,            ///< -32001
        ArgValidationFailed,     ///< -32002
        GateDenied,              ///< -32005
        GateFailed,              ///< -32006
        CommandExecutionFailed,  ///< -32003
    };

    static ToolBridgeError tool_not_found(std::string_view tool_name);
    /// `message` is the first validation error's message, without its hint.
    static ToolBridgeError arg_validation_failed(std::string_view message);
    static ToolBridgeError gate_denied(std::string_view reason);
    static ToolBridgeError gate_failed(std::string_view reason);
    /// The handler's error; the text carries its own message only, not the causes nested in it.
    /// `output` is what the handler printed before it failed.
    static ToolBridgeError command_execution_failed(std::exception_ptr handler_error, std::string output = {});

    Kind kind() const noexcept { return kind_; }
    int protocol_code() const noexcept;
    /// What the error is about: the tool name, the validation message, the gate's reason or the
    /// handler error's message.
    const std::string& detail() const noexcept { return detail_; }
    /// The handler's error itself (CommandExecutionFailed only), for whoever wants its causes.
    std::exception_ptr handler_error() const noexcept { return handler_error_; }
    /// What the handler printed before it failed (CommandExecutionFailed only).
    const std::string& output() const noexcept { return output_; }

private:
    ToolBridgeError(Kind kind, const std::string& message, std::string_view detail,
                    std::exception_ptr handler_error = {});

    Kind kind_;
    std::string detail_;
    std::exception_ptr handler_error_;
    std::string output_;
};

}  // namespace plumewise::framework::tool_bridge
