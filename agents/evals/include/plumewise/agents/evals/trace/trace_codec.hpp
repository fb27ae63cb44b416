#pragma once

#include <functional>
#include <optional>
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
/// The same, taking the record's long texts instead of copying them.
std::string serialize_trace_event(TraceEvent&& event);
/// The same line handed to `sink` in pieces as it is written, so that a long line is never held
/// twice. Throws errors::EvalError TraceEncode before the first piece when it cannot be encoded.
void write_trace_event(TraceEvent&& event, const std::function<void(std::string_view piece)>& sink);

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

/// The same text in pieces, in order, without holding it whole: each line's searchable form, and
/// each "\n" between lines as a piece of its own. Stops when `take` returns true, and says so.
bool for_each_searchable_piece(std::string_view text, const std::function<bool(std::string_view piece)>& take);

/// The payload's "type" of a line in the form this program writes records, `{"seq":N,"payload":
/// {"type":"..."`, read without decoding the line (a long line costs nothing to skip); none for
/// a line of any other form.
std::optional<std::string_view> written_record_tag(std::string_view line);

}  // namespace plumewise::agents::evals::trace
