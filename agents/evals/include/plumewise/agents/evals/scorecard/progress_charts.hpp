#pragma once

// The Progress section of a report over two or more scorecards: one line chart per metric that
// more than one card carries, a series per target, the gate, and the verdict changes.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "plumewise/agents/evals/scorecard/scorecard_document.hpp"

namespace plumewise::agents::evals::scorecard {

/// Appends the whole section to `page`.
void render_progress_section(std::span<const Scorecard> cards, std::string& page);

/// "agent/model", the agent alone, or "N targets".
std::string series_label(const Scorecard& card);

/// The card's `generated_at` in seconds since 1970; `position` when it is not RFC 3339.
double scorecard_time(const Scorecard& card, std::size_t position);

/// The rate, else the score, else the p95 tool calls.
std::optional<double> metric_plot_value(const MetricReport& report);

/// `value` as `kind`'s metric shows one: "81.0%", "12", "0.750".
std::string format_metric_value(const MetricReport& kind, double value);

/// The gate of a threshold text (">= 80%" is 0.8, "<= 12" is 12); none when it is not a finite number.
std::optional<double> parse_gate(std::string_view threshold);

}  // namespace plumewise::agents::evals::scorecard
