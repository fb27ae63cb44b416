#pragma once

#include <vector>

#include "plumewise/agents/evals/trace/trace_event.hpp"
#include "plumewise/agents/sdk/events/agent_event.hpp"

namespace plumewise::agents::evals::trace {

/// One trace record per run event, in order, each with the event's seq. Never fails.
std::vector<TraceEvent> convert_agent_events(const std::vector<sdk::events::AgentEvent>& events);
/// The same, letting go of each event once converted.
std::vector<TraceEvent> convert_agent_events(std::vector<sdk::events::AgentEvent>&& events);
/// The record of one event.
TraceEvent convert_agent_event(const sdk::events::AgentEvent& event);
/// The same, taking the event's long texts instead of copying them.
TraceEvent convert_agent_event(sdk::events::AgentEvent&& event);

}  // namespace plumewise::agents::evals::trace
