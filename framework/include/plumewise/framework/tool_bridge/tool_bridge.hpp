#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "plumewise/framework/command/command_registry.hpp"
#include "plumewise/framework/command/run_context.hpp"
#include "plumewise/framework/tool_bridge/tool_bridge_error.hpp"
#include "plumewise/framework/spec/validated_args.hpp"

namespace plumewise::framework::tool_bridge {

// The tool bridge runs registered commands as MCP tools: JSON arguments in, validated values to
// the command's handler, captured output back. It is shared read-only by concurrent calls; each
// call has its own run context.

enum class RiskLevel { Normal, Sensitive, Destructive };

/// Which risk level a command carries when it is called as a tool.
struct RiskPolicy {
    std::map<std::string, RiskLevel, std::less<>> overrides;  ///< by command id
    RiskLevel default_level = RiskLevel::Normal;

    /// The override for `command_id`; else Destructive for the categories "deployment", "admin"
    /// and "destructive", Sensitive for "data" and "config"; else `default_level`.
    RiskLevel classify(std::string_view command_id, const std::optional<std::string>& category) const;
};

/// What a gate hook says about one call.
class GateDecision {
public:
    enum class Kind { Allow, Deny, Fail };

    static GateDecision allow() { return {Kind::Allow, {}}; }
    /// The call is refused.
    static GateDecision deny(std::string reason) { return {Kind::Deny, std::move(reason)}; }
    /// The gate could not decide.
    static GateDecision fail(std::string reason) { return {Kind::Fail, std::move(reason)}; }

    Kind kind() const { return kind_; }
    const std::string& reason() const { return reason_; }

private:
    GateDecision(Kind kind, std::string reason) : kind_(kind), reason_(std::move(reason)) {}
    Kind kind_;
    std::string reason_;
};

/// A hook that may refuse a tool call once its values are valid and its risk level is known.
/// Shared by concurrent calls.
class ToolGate {
public:
    virtual ~ToolGate() = default;

    /// Answers Fail, not an exception, when it cannot decide.
    virtual GateDecision check(const command::CommandEntry& entry, const spec::ValidatedArgs& values, RiskLevel level) const = 0;
};

/// What the MCP server knows of the client behind a call. The bridge reads nothing of it: it hands
/// it to the offered-tools source and, as `RunContext::caller_service`, to the handler.
class CallerContext : public command::RunService {};

/// A tool that the MCP server offers one caller beside its tool table.
struct OfferedTool {
    std::string name;
    command::CommandEntry entry;
};

/// The MCP server's list of tools per caller, searched when the tool table lacks a name.
class OfferedToolSource {
public:
    virtual ~OfferedToolSource() = default;

    /// `caller` is null when the call carries no caller information.
    virtual std::vector<OfferedTool> list_tools_for_caller(const CallerContext* caller) const = 0;
};

/// What the MCP server sets up for the bridge and keeps shared and read-only while serving.
struct ToolBridgeConfig {
    /// Tool name ("{app}_{path segments joined with _}") to command.
    std::map<std::string, command::CommandEntry, std::less<>> tools;
    RiskPolicy risk_policy;
    std::shared_ptr<const ToolGate> gate;  ///< null: every call is allowed
    command::RunServices services;                  ///< handed to handlers through the run context
    /// The global option values of the command line that started the server: every call runs
    /// with them, as the same command typed with them would. None: calls see no global values.
    std::optional<spec::ValidatedArgs> global_args;
};

/// One tools/call request.
struct ToolCall {
    std::string tool_name;
    std::optional<nlohmann::json> arguments;  ///< none: the call has no arguments
    std::shared_ptr<CallerContext> caller;    ///< null: no caller information
};

/// What a successful call gives back.
struct ToolResult {
    std::string output;                       ///< every line the handler printed
    std::optional<nlohmann::json> structured; ///< the handler's `set_result`, when it stored one
};

/// Runs one tool call: finds the command (tool table first, then the tools `offered` to the
/// caller; `offered` may be null), converts and validates the arguments, classifies the risk,
/// and runs the command through `execute_tool_command`. Throws ToolBridgeError.
ToolResult tool_bridge_call(const ToolBridgeConfig& config, const OfferedToolSource* offered, const ToolCall& call);

/// The values a JSON tool input stands for: every member of an object except "_positional", by
/// its name, converted like any JSON tool input; members without a conversion (null, objects)
/// are left out. Anything but an object gives no values.
spec::ValidatedArgs tool_input_to_args(const nlohmann::json& input);

/// Asks the gate (when there is one) and runs the handler with `context`; the result is what the
/// context captured. Throws ToolBridgeError: GateDenied or GateFailed before the handler runs,
/// CommandExecutionFailed when it fails.
ToolResult execute_tool_command(const ToolBridgeConfig& config, const command::CommandEntry& entry, spec::ValidatedArgs values,
                                RiskLevel level, command::RunContext& context);

/// The protocol's tool result: one text content (the output, or "OK" when there is none), the
/// structured result as "structuredContent" when there is one, and "isError" false.
nlohmann::json tool_result_reply(const ToolResult& result);

/// The exit status the application's command line would end with for a handler's error.
using FailureStatus = std::function<int(const std::exception_ptr& handler_error)>;

/// Whether a failure is the tool's own (the command ran and failed, or its arguments failed the
/// input schema), answered as a tool result; every other failure is a protocol error.
bool answers_as_tool_result(const ToolBridgeError& error);

/// The tool result of such a failure, "isError" true and one text content: what the command
/// printed, "Error: " and the error's text as the command line prints it, and the line
/// "exit status: N" (`status` of the handler's error; 1 without one, and for arguments).
nlohmann::json tool_failure_reply(const ToolBridgeError& error, const FailureStatus& status);

}  // namespace plumewise::framework::tool_bridge
