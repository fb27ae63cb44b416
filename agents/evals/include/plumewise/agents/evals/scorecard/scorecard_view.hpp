#pragma once

// Scorecards saved earlier, read back to be rendered together.

#include <filesystem>
#include <vector>

#include "plumewise/agents/evals/scorecard/scorecard_document.hpp"

namespace plumewise::agents::evals::scorecard {

struct ScorecardViewRequest {
    std::vector<std::filesystem::path> from;
    bool html = false;
    bool root_or_metrics = false;  ///< `--root` or `--metrics` was given
    bool allow_mixed_judges = false;
};

/// The cards of `request.from`, read in order and checked (a benchmark hash on each, one benchmark,
/// one judge identity unless allowed), then sorted by their `generated_at` text, stable. Throws
/// errors::EvalError Scorecard at the first failure.
std::vector<Scorecard> read_scorecard_view(const ScorecardViewRequest& request);

}  // namespace plumewise::agents::evals::scorecard
