#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace plumewise::agents::evals::scorecard {

/// One metric's result on a scorecard. Exactly one of `rate`, `p95_tool_calls` and `score` is set
/// by the evaluation; which one tells the metric's kind.
struct MetricReport {
    std::string name;
    std::optional<double> rate;
    std::optional<std::uint64_t> p95_tool_calls;
    std::optional<double> score;
    std::uint64_t passed = 0;
    std::uint64_t observed = 0;
    std::uint64_t cases = 0;
    std::string threshold;
    std::string verdict;
    bool mixed_judges = false;
    bool mixed_targets = false;
    bool operator==(const MetricReport&) const = default;
};

}  // namespace plumewise::agents::evals::scorecard
