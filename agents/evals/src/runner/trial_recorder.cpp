#include "trial_recorder.hpp"

#include "plumewise/agents/evals/isolation/isolation_report.hpp"
#include "plumewise/agents/evals/trace/agent_event_trace.hpp"
#include "plumewise/agents/evals/trace/trace_codec.hpp"

namespace plumewise::agents::evals::runner {

void TrialRecorder::event(sdk::events::AgentEvent event) {
    if (const auto* left_out = std::get_if<sdk::events::OutputLeftOut>(&event.payload)) left_out_ = *left_out;
    record(trace::convert_agent_event(std::move(event)));
}

// Records are numbered by their place among the run's events, also when one cannot be encoded
// (it is left out of the trace, but its verdict still counts).
// The record is given up to its line, written in pieces, so that a long line is held once.
void TrialRecorder::record(trace::TraceEvent record) {
    ++records_;
    const trace::TracePayload& payload = record.payload;
    if (std::holds_alternative<trace::Terminal>(payload)) terminals_.push_back(record);
    const bool tool_call = std::holds_alternative<trace::ToolUse>(payload) || std::holds_alternative<trace::RawJson>(payload);
    bool started = false;
    try {
        trace::write_trace_event(std::move(record), [&](std::string_view piece) {
            // Lines joined with no line end after the last.
            if (!started && traced_any_) append_trace("\n");
            started = true;
            append_trace(piece);
        });
    } catch (const errors::EvalError&) {
        return;  // refused before any of it was written
    }
    traced_any_ = true;
    if (tool_call) ++tool_calls_;
}

void TrialRecorder::append_trace(std::string_view text) {
    if (files_) files_->append_trace(text);
    else trace_ += text;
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
    if (timed_out) record(trace::TraceEvent{.seq = records_, .payload = trace::Timeout{}});
    if (ran_to_end) return;
    stdout_.clear();
    init_line_.reset();
    if (files_) files_->clear_stdout();
}

std::string TrialRecorder::take_trace_text() { return files_ ? files_->trace_text() : std::move(trace_); }

}  // namespace plumewise::agents::evals::runner
