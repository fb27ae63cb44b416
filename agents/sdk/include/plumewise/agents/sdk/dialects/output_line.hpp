#pragma once

// The first look at every line an agent program prints: JSON, text, or bytes that are not text.

#include <string_view>
#include <variant>

#include "plumewise/agents/sdk/events/agent_event.hpp"

namespace plumewise::agents::sdk::dialects {

using ClassifiedLine = std::variant<events::JsonLine, events::RawLine, events::RawBytes>;

/// The line without one final "\r\n" (else one final "\n"): RawBytes when it is not valid UTF-8,
/// JsonLine when it is one whole JSON document, else RawLine with the whole text.
ClassifiedLine classify_output_line(std::string_view bytes);

/// Whether the line could be a JSON document at all: its first byte after white space can start
/// one. False says classify_output_line gives no JsonLine, at a fraction of its cost.
bool may_be_json_line(std::string_view bytes);

}  // namespace plumewise::agents::sdk::dialects
