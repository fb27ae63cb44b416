#pragma once

// One agent asked for a reply whose JSON block satisfies a schema: the agent runs again, shown
// its previous reply and the problems, until the block is valid or the retries are spent.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "plumewise/agents/runtime/dispatch/agent_run_task.hpp"
#include "plumewise/agents/sdk/runner/runner_error.hpp"

namespace plumewise::agents::runtime::structured {

struct AgentRequest {
    std::string prompt;  ///< a template, rendered without variables
    std::string schema;  ///< the JSON Schema the reply's block must satisfy
    std::optional<std::string> report_template;
    std::uint32_t max_retries = 0;  ///< further attempts after a reply that fails validation
    bool render_report = false;

    static AgentRequest make(std::string prompt, std::string schema) { return {std::move(prompt), std::move(schema)}; }
};

struct AgentCallOptions {
    std::string agent_key;
    std::optional<std::string> model;
    std::optional<std::filesystem::path> cwd;
    std::optional<std::chrono::nanoseconds> timeout;

    AgentCallOptions with_agent_key(std::string key) && {
        agent_key = std::move(key);
        return std::move(*this);
    }
    AgentCallOptions with_model(std::string name) && {
        model = std::move(name);
        return std::move(*this);
    }
};

struct AgentReply {
    std::string text;  ///< the rendered report, or the value pretty-printed
    nlohmann::json value;
    std::uint32_t attempts = 1;  ///< the attempt that produced it, from 1
};

/// `what()` is the display text of its kind.
class AgentRunError : public std::runtime_error {
public:
    enum class Kind {
        TemplateSlotMissing,
        Invocation,
        ValidationFailed,
        MaxRetriesExceeded,
        ReportTemplateSlotMissing,
        RunFailed,
    };

    static AgentRunError template_slot_missing(const std::string& name);
    static AgentRunError invocation(const sdk::runner::RunnerError& error);
    static AgentRunError validation_failed(std::string response, std::vector<std::string> errors);
    static AgentRunError max_retries_exceeded(AgentRunError last);
    static AgentRunError report_template_slot_missing(const std::string& name);
    /// The agent ran but failed with no reply (its endpoint unreachable, say): "agent run failed
    /// (exit <code>): <the last line of its standard error>". Not retried.
    static AgentRunError run_failed(std::int32_t exit_code, std::string_view stderr_text);

    Kind kind() const noexcept { return kind_; }
    /// The slot of the two slot kinds.
    const std::string& slot() const noexcept { return slot_; }
    /// The failed reply and its problems of ValidationFailed.
    const std::string& response() const noexcept { return response_; }
    const std::vector<std::string>& errors() const noexcept { return errors_; }
    /// The runner's error of Invocation.
    const std::optional<sdk::runner::RunnerError>& runner_error() const noexcept { return runner_error_; }
    /// The last attempt's error of MaxRetriesExceeded.
    const std::shared_ptr<const AgentRunError>& last() const noexcept { return last_; }

private:
    AgentRunError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}

    Kind kind_;
    std::string slot_;
    std::string response_;
    std::vector<std::string> errors_;
    std::optional<sdk::runner::RunnerError> runner_error_;
    std::shared_ptr<const AgentRunError> last_;
};

/// Runs the agent of `options` on the request, at most max_retries + 1 times, on the calling
/// thread. The reply is the final assistant texts of the run in sequence order (for the built-in
/// agent its final texts); its exit status is looked at only when there is no reply, which is then
/// the run's failure (RunFailed), not an empty reply to validate. `base` carries the launcher and the
/// environment; its key is replaced by the options' key. Throws AgentRunError.
AgentReply run_agent_events(const AgentRequest& request, const AgentCallOptions& options,
                            const dispatch::AgentRunSettings& base = {});

}  // namespace plumewise::agents::runtime::structured
