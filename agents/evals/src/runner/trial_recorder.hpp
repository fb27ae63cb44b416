#pragma once

// What a trial keeps of its agent's run as the run goes: each event becomes its trace record at
// once, and the trace and the standard output go to the trial's files (or, without any, to
// memory), so that the run's events are never held whole.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "plumewise/agents/evals/runner/trial_output_files.hpp"
#include "plumewise/agents/evals/trace/trace_event.hpp"
#include "plumewise/agents/sdk/runner/run_recorder.hpp"

namespace plumewise::agents::evals::runner {

class TrialRecorder final : public sdk::runner::RunRecorder {
public:
    /// With `files`, the trace and the standard output are written there instead of held.
    explicit TrialRecorder(std::shared_ptr<TrialOutputFiles> files = nullptr) : files_(std::move(files)) {}

    void event(sdk::events::AgentEvent event) override;
    void output(sdk::events::OutputStream stream, std::string_view bytes) override;
    /// The trial says so in its own words.
    bool reports_left_out() const override { return true; }

    /// Once the run is over: a timed-out run's trace ends with a Timeout record; a run that did
    /// not end by itself keeps no standard output.
    void finish(bool timed_out, bool ran_to_end);

    /// The records that decide the trial's status.
    const std::vector<trace::TraceEvent>& terminal_records() const { return terminals_; }
    /// The records that are tool calls.
    std::uint64_t tool_calls() const { return tool_calls_; }
    /// What the run said it left out of its output, when its output passed the limit.
    const std::optional<sdk::events::OutputLeftOut>& left_out() const { return left_out_; }
    /// The agent's init line in its standard output, when it printed one.
    const std::optional<nlohmann::json>& init_line() const { return init_line_; }
    /// The trace's text, taken from memory or read back from the trial's files.
    std::string take_trace_text();
    /// What is held: without files, the standard output; the agent's standard error either way.
    std::string take_stdout() { return std::move(stdout_); }
    std::string take_stderr() { return std::move(stderr_); }

private:
    void record(trace::TraceEvent record);
    void append_trace(std::string_view text);

    std::shared_ptr<TrialOutputFiles> files_;
    std::string stdout_, stderr_, trace_;
    std::uint64_t records_ = 0;
    bool traced_any_ = false;
    std::uint64_t tool_calls_ = 0;
    std::vector<trace::TraceEvent> terminals_;
    std::optional<nlohmann::json> init_line_;
    std::optional<sdk::events::OutputLeftOut> left_out_;
};

}  // namespace plumewise::agents::evals::runner
