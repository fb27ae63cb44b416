/*
 * Runs one agent and turns whatever happens into a trial status. The run's result, error or
 * exception becomes an AgentOutcome, and decide_status later weighs that outcome against the
 * trace's terminal records and the checks. Failures travel as data in the outcome, so a trial
 * whose agent could not run still gets a status and a message.
 */
#include "trial_outcome.hpp"

#include <future>

#include "plumewise/agents/sdk/kinds/agent_kind.hpp"
#include "plumewise/agents/sdk/runner/agent_process.hpp"
#include "plumewise/core/runtime/process_runtime.hpp"

namespace plumewise::agents::evals::runner {

namespace {

// Serves both an exception out of the runner and a failure to post the task; the same text goes to
// the error and to standard error.
AgentOutcome unstarted(std::string_view failure) {
    AgentOutcome outcome;
    outcome.error_text = "spawn_blocking failed: " + std::string(failure);
    outcome.stderr_text = *outcome.error_text;
    return outcome;
}

// Events are taken before the error is looked at, so a failed or timed-out run keeps those it
// gave. An exception must not escape: on the pool it would leave the promise in run_agent without
// a value. It yields a fresh outcome, dropping what was filled in so far.
AgentOutcome call_runner(const AgentRunner& runner, const sdk::runner::AgentRunOptions& options,
                         const std::string& prompt, const runtime::dispatch::AgentRunSettings& settings,
                         std::uint64_t timeout_seconds) {
    AgentOutcome outcome;
    try {
        auto result = runner(options, prompt, settings);
        outcome.events = std::move(result.events);
        if (result.error) {
            // A time limit sets timed_out and leaves error_text empty, because decide_status words
            // a timeout itself.
            if (result.error->kind() == sdk::runner::RunnerError::Kind::TimedOut) {
                outcome.timed_out = true;
                outcome.stderr_text = result.error->what();
                if (outcome.stderr_text.empty()) {
                    outcome.stderr_text = "Case timed out after " + std::to_string(timeout_seconds) + "s";
                }
            } else {
                outcome.error_text = std::string("Agent execution failed: ") + result.error->what();
                outcome.stderr_text = *outcome.error_text;
            }
        } else if (result.output) {
            outcome.exit_code = result.output->exit_code;
            outcome.usage = result.output->usage;
            outcome.stdout_bytes = std::move(result.output->stdout_bytes);
            outcome.stderr_text = std::move(result.output->stderr_bytes);
        }
    } catch (const std::exception& failure) {
        return unstarted(failure.what());
    }
    return outcome;
}

}  // namespace

AgentOutcome run_agent(const AgentRunner& runner, const sdk::runner::AgentRunOptions& options,
                       const std::string& prompt, const runtime::dispatch::AgentRunSettings& settings,
                       bool on_pool_thread, std::uint64_t timeout_seconds) {
    // A pool thread that posted and then waited would hold one thread while needing another; with
    // all of them waiting like that, no task would run.
    if (on_pool_thread) return call_runner(runner, options, prompt, settings, timeout_seconds);
    std::promise<AgentOutcome> promise;
    auto future = promise.get_future();
    try {
        // The task borrows this call's arguments and the promise by reference, which holds because
        // future.get() below waits for the outcome before they go away.
        core::runtime::post_blocking(
            [&] { promise.set_value(call_runner(runner, options, prompt, settings, timeout_seconds)); });
    } catch (const std::exception& failure) {
        return unstarted(failure.what());
    }
    return future.get();
}

std::string output_limit_text() {
    constexpr std::size_t kKiB = 1024;
    const std::size_t limit = sdk::runner::agent_output_limit();
    // The largest unit that divides the limit exactly is used, so nothing is rounded: 67108864
    // gives "64 MiB", 2048 gives "2 KiB" and 1536 gives "1536 bytes".
    if (limit % (kKiB * kKiB) == 0) return std::to_string(limit / (kKiB * kKiB)) + " MiB";
    if (limit % kKiB == 0) return std::to_string(limit / kKiB) + " KiB";
    return std::to_string(limit) + " bytes";
}

void decide_status(artifacts::TrialResult& result, const std::vector<trace::TraceEvent>& records,
                   const AgentOutcome& agent, const TrialSettings& settings, bool checks_pass) {
    const trace::Terminal* terminal = nullptr;
    for (const auto& record : records) {
        // The last terminal record decides the outcome, while the costs of all of them add up: two
        // records costing 0.25 and 0.50 give 0.75. When none has a cost, result.cost_usd stays as
        // it was.
        if (const auto* found = std::get_if<trace::Terminal>(&record.payload)) {
            terminal = found;
            if (found->cost_usd) result.cost_usd = result.cost_usd.value_or(0) + *found->cost_usd;
        }
    }
    if (terminal) result.terminal = artifacts::TerminalRecord{terminal->outcome, terminal->reason, terminal->message};
    result.exit_code = agent.exit_code;
    // A run without an exit code does not count as a bad exit.
    const bool bad_exit = agent.exit_code && *agent.exit_code != 0;
    const bool failed_terminal = terminal && terminal->outcome != trace::TerminalOutcome::Success;
    // Only agents whose traits ask for a terminal event fail for lacking one; for others the exit
    // code and the checks suffice.
    const bool missing_terminal = !terminal && sdk::kinds::AgentKind::traits_of(settings.agent_key).needs_terminal;
    const bool error = agent.timed_out || agent.error_text || agent.checked_output_lost || bad_exit || failed_terminal ||
                       missing_terminal;
    if (!error) {
        // The checks count only for a run without error; an errored trial is Error even when they
        // pass.
        result.status = checks_pass ? artifacts::TrialStatus::Passed : artifacts::TrialStatus::Failed;
        return;
    }
    result.status = artifacts::TrialStatus::Error;
    // The order picks the one cause that is reported when several hold: an agent that exits with 2
    // after a failed terminal record is reported as "agent exited 2".
    if (agent.timed_out) {
        result.error_message = "EVAL_CASE_TIMEOUT: Case timed out after " + std::to_string(settings.timeout_seconds) + "s";
    } else if (agent.error_text) {
        result.error_message = agent.error_text;
    } else if (agent.checked_output_lost) {
        result.error_message = "EVAL_TRIAL_ERROR: the agent's output passed the " + output_limit_text() + " limit (" +
                               std::to_string(*agent.checked_output_lost) + " bytes left out)";
    } else if (bad_exit) {
        result.error_message = "EVAL_TRIAL_ERROR: agent exited " + std::to_string(*agent.exit_code);
    } else if (!terminal) {
        result.error_message = "EVAL_TRIAL_ERROR: agent '" + settings.agent_key + "' stream ended with no terminal event";
    } else {
        // Only a failed terminal record is left by now, so terminal is not null. Its message is
        // preferred, then its reason.
        result.error_message = "EVAL_TRIAL_ERROR: agent reported failure: " +
                               terminal->message.value_or(terminal->reason.value_or("no detail"));
    }
}

}  // namespace plumewise::agents::evals::runner
