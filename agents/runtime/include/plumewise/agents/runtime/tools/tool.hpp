#pragma once

// The interface every tool of the built-in agent implements, and what a call gets to work with.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "plumewise/agents/runtime/chat/chat_records.hpp"
#include "plumewise/agents/runtime/errors/loop_step_error.hpp"
#include "plumewise/foundation/process/child_process.hpp"

namespace plumewise::agents::runtime::tools {

inline constexpr std::chrono::seconds kCommandTimeout{30};
inline constexpr std::size_t kMaxOutputBytes = 1024 * 1024;

/// What the loop hands to every call of one run.
struct ToolContext {
    std::filesystem::path cwd;  ///< relative paths are joined onto it; commands run in it
    std::vector<std::filesystem::path> allowed_roots;  ///< confine the file tools only
    std::chrono::seconds command_timeout = kCommandTimeout;
    std::size_t max_output_bytes = kMaxOutputBytes;
    /// The environment of run_bash and git: this program's, without the model's credentials.
    foundation::process::Environment command_environment;
    /// The run's time limit: no command runs past it, whatever its own time-out.
    std::optional<std::chrono::steady_clock::time_point> deadline;
};

/// This process's environment without OPENAI_API_KEY, TARNEX_API_KEY and the run's preferred
/// key variable, so that a command the model writes cannot show the key in the transcript.
foundation::process::Environment command_environment(const std::optional<std::string>& preferred_key_variable);

/// A context for a run in `cwd` confined to `roots`.
ToolContext make_tool_context(std::filesystem::path cwd, std::vector<std::filesystem::path> roots,
                              const std::optional<std::string>& preferred_key_variable = std::nullopt);

/// The result the model reads; is_error marks a failed call, which the model may try again.
struct ToolOutput {
    std::string content;
    bool is_error = false;

    friend bool operator==(const ToolOutput&, const ToolOutput&) = default;
};

class Tool {
public:
    virtual ~Tool() = default;
    virtual std::string_view name() const = 0;
    virtual chat::ToolDefinition definition() const = 0;
    /// Throws errors::LoopStepError for unusable arguments; every other failure is an output with is_error.
    virtual ToolOutput execute(nlohmann::json arguments, const ToolContext& context) const = 0;
};

/// The text parameter `key` of `arguments`; throws errors::LoopStepError "missing '<key>' parameter" when
/// it is absent, not a string, or `arguments` is no object.
std::string required_text(const nlohmann::json& arguments, std::string_view key);

/// A function definition whose parameters are an object schema with `properties` and `required`.
chat::ToolDefinition function_definition(std::string name, std::string description, nlohmann::json properties,
                                         std::vector<std::string> required);

/// A failed call's text with the loop's tool-failure code in front.
ToolOutput tool_failure(std::string_view message);

}  // namespace plumewise::agents::runtime::tools
