#pragma once

#include <optional>
#include <string>
#include <vector>

#include "plumewise/agents/evals/runner/eval_runner.hpp"
#include "plumewise/agents/evals/trace/trace_event.hpp"

namespace plumewise::agents::evals::runner {

/// What one agent run of a trial gave.
struct AgentOutcome {
    std::vector<sdk::events::AgentEvent> events;
    bool timed_out = false;
    /// Set when the run could not start or failed other than by its time limit.
    std::optional<std::string> error_text;
    std::optional<std::int32_t> exit_code;
    std::optional<sdk::events::TokenUsage> usage;
    std::string stdout_bytes;
    std::string stderr_text;
    /// Set when the output passed the limit so far that events the checks read were lost: the
    /// bytes left out, for the trial's error.
    std::optional<std::uint64_t> checked_output_lost;
};

/// "64 MiB", or the limit in KiB or bytes when it is no whole number of MiB (test builds lower it).
std::string output_limit_text();

/// Runs the agent on the blocking pool (or here, when already on one) and never throws.
AgentOutcome run_agent(const AgentRunner& runner, const sdk::runner::AgentRunOptions& options,
                       const std::string& prompt, const runtime::dispatch::AgentRunSettings& settings,
                       bool on_pool_thread, std::uint64_t timeout_seconds);

/// Sets status, error message, exit code, terminal and cost.
void decide_status(artifacts::TrialResult& result, const std::vector<trace::TraceEvent>& records,
                   const AgentOutcome& agent, const TrialSettings& settings, bool checks_pass);

}  // namespace plumewise::agents::evals::runner
