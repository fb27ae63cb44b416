#pragma once

#include "plumewise/agents/evals/trace/trace_event.hpp"
#include "plumewise/foundation/json/json_record.hpp"

namespace plumewise::agents::evals::trace {

/// "success" and "error", as traces and trial results write a terminal outcome.
const foundation::json::EnumNames<TerminalOutcome>& terminal_outcome_names();

}  // namespace plumewise::agents::evals::trace
