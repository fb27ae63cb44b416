#pragma once

// The built-in agent's half of the run-event stream: every loop event becomes an AgentEvent of
// the agent "tarnex", numbered in emission order, while the run's output texts, last usage and
// last quota are collected for its AgentRunOutput.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/agents/runtime/machine/loop_event.hpp"
#include "plumewise/agents/sdk/events/agent_event.hpp"
#include "plumewise/agents/sdk/runner/runner_error.hpp"

namespace plumewise::agents::runtime::loop {

inline constexpr std::string_view kBuiltinAgentKey = "tarnex";

struct BuiltinConversion {
    sdk::events::AgentEventPayload payload;
    std::optional<std::string> text;  ///< what the event adds to the output text of `stream`
    sdk::events::OutputStream stream = sdk::events::OutputStream::Stdout;
};

/// An Error whose LLM error response names "HTTP 429" is a QuotaExceeded {tarnex, requests};
/// every other Error a RawLine "code: message" on standard error.
BuiltinConversion convert_builtin_event(const machine::LoopEvent& event);

/// The code of an error text: the part before the first ":" when it names a loop or client code,
/// else "E_WENDLOOP_LLM_REQUEST_FAILED".
std::string runtime_error_code_kind(std::string_view error_text);

/// What one built-in run collected.
class BuiltinEventLog {
public:
    /// Takes the event's text, usage and quota and gives it its number.
    sdk::events::AgentEvent push(const machine::LoopEvent& event);
    /// The event of the run's session, numbered like the others but collecting nothing.
    sdk::events::AgentEvent session_started(std::string session_id);

    const std::optional<sdk::events::TokenUsage>& usage() const { return usage_; }
    const std::optional<sdk::events::QuotaExceededInfo>& quota() const { return quota_; }
    const std::string& stdout_text() const { return stdout_; }
    const std::string& stderr_text() const { return stderr_; }
    bool error_seen() const { return error_seen_; }

private:
    sdk::events::AgentEvent numbered(sdk::events::AgentEventPayload payload, sdk::events::OutputStream stream);

    std::optional<sdk::events::TokenUsage> usage_;
    std::optional<sdk::events::QuotaExceededInfo> quota_;
    std::string stdout_;
    std::string stderr_;
    std::uint64_t next_seq_ = 0;
    bool error_seen_ = false;
};

/// Receives the run's events; whatever it throws counts as a failed callback.
using AgentEventConsumer = std::function<void(sdk::events::AgentEvent)>;

/// Passes loop events through a BuiltinEventLog to the run's consumer. After a first failure of
/// the consumer, which it keeps, it drops every later event; the loop goes on.
class BuiltinEventSink {
public:
    explicit BuiltinEventSink(AgentEventConsumer consumer) : consumer_(std::move(consumer)) {}

    void emit(const machine::LoopEvent& event);
    /// Hands on the run's SessionStarted, which the loop gives directly.
    void session_started(std::string session_id);

    const BuiltinEventLog& log() const { return log_; }
    /// CallbackPanicked once the consumer has failed.
    const std::optional<sdk::runner::RunnerError>& failure() const { return failure_; }

private:
    void forward(sdk::events::AgentEvent event);

    AgentEventConsumer consumer_;
    BuiltinEventLog log_;
    std::optional<sdk::runner::RunnerError> failure_;
};

/// A run that could not start: one Error event {its code, `error_text`} through a fresh log into
/// `consumer`, and the SpawnFailed "built-in tarnex agent failed to start" to throw.
sdk::runner::RunnerError report_builtin_start_failure(std::string_view error_text, const AgentEventConsumer& consumer);

}  // namespace plumewise::agents::runtime::loop
