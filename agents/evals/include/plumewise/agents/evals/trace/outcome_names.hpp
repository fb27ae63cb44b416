#pragma once

#include "plumewise/agents/evals/trace/trace_event.hpp"
#include "plumewise/framework/json/json_record.hpp"

namespace plumewise::agents::evals::trace {

/// "success" and "error", as traces and trial results write a terminal outcome.
const framework::json_input::EnumNames<TerminalOutcome>& terminal_outcome_names();

}  // namespace plumewise::agents::evals::trace
