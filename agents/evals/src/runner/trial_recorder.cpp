#include "trial_recorder.hpp"

#include "plumewise/agents/evals/isolation/isolation_report.hpp"
#include "plumewise/agents/evals/trace/agent_event_trace.hpp"
#include "plumewise/agents/evals/trace/trace_codec.hpp"

namespace plumewise::agents::evals::runner {

void TrialRecorder::event(sdk::events::AgentEvent event) {
    record(trace::convert_agent_event(event));
}

// Records are numbered by their place among the run's events, also when one cannot be encoded
// (it is left out of the trace, but its verdict still counts).
void TrialRecorder::record(const trace::TraceEvent& record) {
    ++records_;
    const trace::TracePayload& payload = record.payload;
    if (std::holds_alternative<trace::Terminal>(payload)) terminals_.push_back(record);
    std::string line;
    try {
        line = trace::serialize_trace_event(record);
    } catch (const std::exception&) {
        return;
    }
    // Lines joined with no line end after the last.
    if (traced_any_) line.insert(line.begin(), '\n');
    traced_any_ = true;
    if (files_) files_->append_trace(line);
    else trace_ += line;
    if (std::holds_alternative<trace::ToolUse>(payload) || std::holds_alternative<trace::RawJson>(payload)) ++tool_calls_;
}

void TrialRecorder::output(sdk::events::OutputStream stream, std::string_view bytes) {
    if (stream == sdk::events::OutputStream::Stderr) {
        stderr_ += bytes;
        return;
    }
    if (!init_line_) init_line_ = isolation::agent_init_line(bytes);
    if (files_) files_->append_stdout(bytes);
    else stdout_ += bytes;
}

void TrialRecorder::finish(bool timed_out, bool ran_to_end) {
    if (timed_out) record({.seq = records_, .payload = trace::Timeout{}});
    if (ran_to_end) return;
    stdout_.clear();
    init_line_.reset();
    if (files_) files_->clear_stdout();
}

std::string TrialRecorder::take_trace_text() { return files_ ? files_->trace_text() : std::move(trace_); }

}  // namespace plumewise::agents::evals::runner
