/*
 * Holds the helpers the tools share: building the context they run in, reading a required
 * argument, describing a function to the model and reporting a failure. make_tool_context fixes
 * the command environment once, when the context is built, so later changes to the process
 * environment do not reach it.
 */
#include "plumewise/agents/runtime/tools/tool.hpp"

#include <nlohmann/json.hpp>

#include "plumewise/agents/runtime/errors/loop_step_error.hpp"
#include "plumewise/agents/runtime/errors/wendloop_error.hpp"

namespace plumewise::agents::runtime::tools {

// Commands get the inherited environment without the model API keys, so a command started by the
// model does not find them in its variables. A key kept under a configured variable name is
// removed as well.
foundation::process::Environment command_environment(const std::optional<std::string>& preferred_key_variable) {
    foundation::process::Environment environment = foundation::process::inherited_environment();
    environment.erase("OPENAI_API_KEY");
    environment.erase("TARNEX_API_KEY");
    if (preferred_key_variable) environment.erase(*preferred_key_variable);
    return environment;
}

ToolContext make_tool_context(std::filesystem::path cwd, std::vector<std::filesystem::path> roots,
                              const std::optional<std::string>& preferred_key_variable) {
    return ToolContext{.cwd = std::move(cwd),
                       .allowed_roots = std::move(roots),
                       .command_environment = command_environment(preferred_key_variable)};
}

std::string required_text(const nlohmann::json& arguments, std::string_view key) {
    // Arguments may be some other JSON value, such as an array, and that is reported as a missing
    // parameter too. A string that is present but empty is accepted.
    if (arguments.is_object()) {
        const auto found = arguments.find(key);
        if (found != arguments.end() && found->is_string()) return found->get<std::string>();
    }
    throw errors::LoopStepError::missing_parameter(key);
}

chat::ToolDefinition function_definition(std::string name, std::string description, nlohmann::json properties,
                                         std::vector<std::string> required) {
    nlohmann::json parameters = {{"type", "object"}, {"properties", std::move(properties)}, {"required", std::move(required)}};
    return chat::ToolDefinition{
        .function = {.name = std::move(name), .description = std::move(description), .parameters = std::move(parameters)}};
}

ToolOutput tool_failure(std::string_view message) {
    return {std::string(errors::kToolExecFailedPrefix) + std::string(message), true};
}

}  // namespace plumewise::agents::runtime::tools
