/*
 * Gives the dialects one decoder signature, so that a table of function pointers can hold them. A
 * decoder takes one parsed JSON line, returns nothing and hands its events over through `out`.
 * `LineContext` travels beside the line and builds messages that already carry the line's source
 * and sequence number.
 */
#pragma once

// The decoders of each agent dialect, called by parse_event_stream_line.

#include <optional>
#include <string>
#include <vector>

#include "plumewise/agents/sdk/dialects/event_stream.hpp"
#include "plumewise/agents/sdk/dialects/json_fields.hpp"

namespace plumewise::agents::sdk::dialects {

/// What every StreamMessage of one line shares.
struct LineContext {
    events::AgentSource source;
    // Messages built from the same line share this number, so it can't tell them apart.
    std::uint64_t seq;

    events::StreamMessage message(std::string text, events::StreamPhase phase, events::StreamRole role,
                                  events::StreamKind kind, std::optional<std::string> turn_id = std::nullopt) const {
        return {std::move(text), phase, role, kind, source, seq, std::move(turn_id)};
    }
};

using Decoded = std::vector<DecodedEvent>;

void decode_claude(const nlohmann::json& line, const LineContext& at, Decoded& out);
void decode_codex(const nlohmann::json& line, const LineContext& at, Decoded& out);
void decode_gemini(const nlohmann::json& line, const LineContext& at, Decoded& out);
void decode_opencode(const nlohmann::json& line, const LineContext& at, Decoded& out);
void decode_cursor(const nlohmann::json& line, const LineContext& at, Decoded& out);
void decode_pi(const nlohmann::json& line, const LineContext& at, Decoded& out);

}  // namespace plumewise::agents::sdk::dialects
