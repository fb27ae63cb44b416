#pragma once

#include <string>

#include "plumewise/agents/evals/scorecard/scorecard_document.hpp"

namespace plumewise::agents::evals::scorecard {

/// Appends the current card's Identity, Gates, Notes, Judges and Cases sections to `page`.
void append_card_sections(const Scorecard& card, bool no_reasoning, bool links, std::string& page);

}  // namespace plumewise::agents::evals::scorecard
