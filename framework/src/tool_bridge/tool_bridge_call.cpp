/*
 * Carries one tool call from lookup to reply. tool_bridge_call finds the command, shapes and
 * validates its arguments and sets the risk level; execute_tool_command then asks the gate and
 * runs the handler. Failures travel as ToolBridgeError, and the reply functions turn a result or
 * an error into JSON content.
 */
#include "plumewise/framework/tool_bridge/tool_bridge.hpp"

#include <utility>

#include "plumewise/framework/parser/validation.hpp"
#include "tool_bridge/tool_input.hpp"
#include "tool_bridge/tool_run_context.hpp"

namespace plumewise::framework::tool_bridge {

namespace {

// A configured tool wins over an offered one of the same name; the offered list is requested for
// this caller only when the first lookup fails.
command::CommandEntry find_tool(const ToolBridgeConfig& config, const OfferedToolSource* offered, const ToolCall& call) {
    if (auto found = config.tools.find(call.tool_name); found != config.tools.end()) return found->second;
    if (offered != nullptr)
        for (OfferedTool& tool : offered->list_tools_for_caller(call.caller.get()))
            if (tool.name == call.tool_name) return std::move(tool.entry);
    throw ToolBridgeError::tool_not_found(call.tool_name);
}

// Deny and Fail both stop the call but keep separate kinds, which protocol_code reports as -32005
// and -32006.
void ask_gate(const ToolGate& gate, const command::CommandEntry& entry, const spec::ValidatedArgs& values, RiskLevel level) {
    const GateDecision decision = gate.check(entry, values, level);
    switch (decision.kind()) {
        case GateDecision::Kind::Allow: return;
        case GateDecision::Kind::Deny: throw ToolBridgeError::gate_denied(decision.reason());
        case GateDecision::Kind::Fail: throw ToolBridgeError::gate_failed(decision.reason());
    }
}

}  // namespace

ToolResult tool_bridge_call(const ToolBridgeConfig& config, const OfferedToolSource* offered, const ToolCall& call) {
    const command::CommandEntry entry = find_tool(config, offered, call);

    // Has to look at the raw JSON, because tool_input_to_args leaves objects out and the argument
    // would then seem not to have been sent.
    if (call.arguments)
        if (const std::optional<std::string> error = object_argument_error(*call.arguments, entry.spec->args))
            throw ToolBridgeError::arg_validation_failed(*error);
    // Without arguments, validation still runs on an empty set.
    spec::ValidatedArgs values = call.arguments ? tool_input_to_args(*call.arguments) : spec::ValidatedArgs{};
    // Runs before validation, so a client's value for an argument that is not tool input never
    // reaches the handler.
    drop_command_line_only(values, entry.spec->args);
    // Must also precede validation: fits accepts a Choice for an enum type, not a String.
    choices_for_enums(values, entry.spec->args);
    // Only the first of the errors is reported.
    if (const std::vector<command::FrameworkError> errors = parser::validate_args(values, entry); !errors.empty())
        throw ToolBridgeError::arg_validation_failed(errors.front().message);

    const RiskLevel level = config.risk_policy.classify(entry.id, entry.spec->category);
    ToolRunContext context(config.services, call.caller, config.global_args ? &*config.global_args : nullptr);
    return execute_tool_command(config, entry, std::move(values), level, context);
}

ToolResult execute_tool_command(const ToolBridgeConfig& config, const command::CommandEntry& entry, spec::ValidatedArgs values,
                                RiskLevel level, command::RunContext& context) {
    // The gate sees the validated values, and must be asked before they are moved into the
    // handler.
    if (config.gate) ask_gate(*config.gate, entry, values, level);
    try {
        entry.handler->run(std::move(values), context);
    } catch (...) {
        throw ToolBridgeError::command_execution_failed(std::current_exception(), context.take_output());
    }
    return ToolResult{.output = context.take_output(), .structured = context.take_result()};
}

nlohmann::json tool_failure_reply(const ToolBridgeError& error, const FailureStatus& status) {
    std::string text;
    int exit_status = 1;
    if (error.kind() == ToolBridgeError::Kind::CommandExecutionFailed) {
        // Output "a\n" and detail "boom" give "a\nError: boom\nexit status: 1\n". The detail has
        // no MCP prefix, unlike what() in the other branch.
        text = error.output() + "Error: " + error.detail() + "\n";
        // Without a status function the exit status stays 1.
        if (status) exit_status = status(error.handler_error());
    } else {
        text = "Error: " + std::string(error.what()) + "\n";
    }
    text += "exit status: " + std::to_string(exit_status) + "\n";
    // The explicit array() matters, since the library may read a bare brace list as an object.
    return {{"content", nlohmann::json::array({{{"type", "text"}, {"text", std::move(text)}}})}, {"isError", true}};
}

// These two kinds belong in a tool result marked isError. For the others, protocol_code supplies
// the number of a protocol error.
bool answers_as_tool_result(const ToolBridgeError& error) {
    return error.kind() == ToolBridgeError::Kind::CommandExecutionFailed ||
           error.kind() == ToolBridgeError::Kind::ArgValidationFailed;
}

nlohmann::json tool_result_reply(const ToolResult& result) {
    // Empty output is sent as "OK", so the text is never empty.
    nlohmann::json reply = {
        {"content", nlohmann::json::array({{{"type", "text"}, {"text", result.output.empty() ? "OK" : result.output}}})},
        {"isError", false},
    };
    if (result.structured) reply["structuredContent"] = *result.structured;
    return reply;
}

}  // namespace plumewise::framework::tool_bridge
