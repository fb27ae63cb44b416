#pragma once

// The token usage that each agent dialect reports, and its fold over one run.

#include <optional>
#include <span>

#include <nlohmann/json.hpp>

#include "plumewise/agents/sdk/events/event_records.hpp"
#include "plumewise/agents/sdk/kinds/agent_kind.hpp"

namespace plumewise::agents::sdk::dialects {

struct UsageLine {
    events::TokenUsage usage;
    events::AgentSource source = events::AgentSource::Codex;
    friend bool operator==(const UsageLine&, const UsageLine&) = default;
};

/// The dialect family of a kind, as usage lines and stream messages name it.
events::AgentSource agent_source(kinds::AgentKind kind);

/// The usage `line` reports in `kind`'s dialect; none when it reports none or a required counter
/// is missing or not a non-negative integer.
std::optional<UsageLine> parse_usage_line(kinds::AgentKind kind, const nlohmann::json& line);

/// Codex reports each turn, so its lines are summed; the others report totals, so the last wins.
/// `lines` is not empty.
events::TokenUsage aggregate_token_usage(std::span<const UsageLine> lines);

}  // namespace plumewise::agents::sdk::dialects
