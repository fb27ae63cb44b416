#pragma once

#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "plumewise/agents/evals/errors/eval_error.hpp"
#include "plumewise/agents/evals/trace/trace_event.hpp"

namespace plumewise::agents::evals::trace {

/// The record as one line of compact JSON, without a line ending: "seq" first, then "payload"
/// with "type" first and the fields in declared order. Throws errors::EvalError TraceEncode.
std::string serialize_trace_event(const TraceEvent& event);

/// The record of one line; white space around it is allowed, a repeated member is not. Throws
/// errors::EvalError TraceDecode.
TraceEvent deserialize_trace_event(std::string_view line);

/// The record of an already parsed line, by the same rules; repeated members are gone there.
TraceEvent decode_trace_event(const nlohmann::json& value);

/// The text of a trace: each record's line, joined with "\n" and no line end after the last.
/// A record that cannot be encoded is left out.
std::string trace_text(std::span<const TraceEvent> events);

/// What text checks search in place of `line`: the line itself, except that a harness snapshot
/// loses its system prompt, tools and skills, a hook its payload and an unknown record its text
/// (those three re-encoded; the empty text when that fails). A line that is no record is kept.
std::string searchable_trace_line(std::string_view line);

/// `searchable_trace_line` of every line of `text` (split at "\n", a "\r" before it dropped),
/// joined with "\n".
std::string searchable_trace_text(std::string_view text);

}  // namespace plumewise::agents::evals::trace
