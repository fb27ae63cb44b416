#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/agents/evals/scorecard/metric_report.hpp"
#include "plumewise/agents/evals/scorecard/metrics_file.hpp"

namespace plumewise::agents::evals::scorecard {

/// A check result of a scored trial that was observable.
struct CheckObservation {
    std::string case_id;
    std::string check_name;  ///< a judge's result is "judge:" and the judge's name
    bool passed = false;
    bool required = false;
};

/// The command count of a scored trial that has one.
struct ToolCountObservation {
    std::string case_id;
    std::uint64_t count = 0;
};

/// The counted judgment of one judge on one trial, when it has scores.
struct JudgmentObservation {
    std::string case_id;
    std::string judge;
    std::string judge_hash;
    std::map<std::string, double> scores;  ///< by criterion name
};

struct Observations {
    std::vector<CheckObservation> checks;
    std::vector<ToolCountObservation> tool_counts;
    std::vector<JudgmentObservation> judgments;
};

struct MetricResults {
    std::vector<MetricReport> reports;    ///< metrics file order, empty metrics left out
    std::vector<std::string> empty_metrics;  ///< names of metrics that selected nothing, file order
};

/// Whether `name` matches one of `patterns` ("*" standing for any run of characters, compared
/// by Unicode character); an empty list matches every name.
bool wildcard_match_any(std::span<const std::string> patterns, std::string_view name);

/// One report per metric that selected observations; `target_count` of two or more marks every
/// report `mixed_targets`.
MetricResults evaluate_metrics(std::span<const MetricSpec> metrics, const Observations& observations,
                               std::size_t target_count);

/// "{check} ({n} case(s))" for every check result no metric claims, sorted by check name.
std::vector<std::string> list_unclaimed_checks(std::span<const MetricSpec> metrics,
                                               std::span<const CheckObservation> checks);

/// The gates' lists, in report order: names of reports with `mixed_judges`, and of reports whose
/// verdict is not "PASS".
std::vector<std::string> mixed_judge_metrics(std::span<const MetricReport> reports);
std::vector<std::string> failing_metrics(std::span<const MetricReport> reports);

}  // namespace plumewise::agents::evals::scorecard
