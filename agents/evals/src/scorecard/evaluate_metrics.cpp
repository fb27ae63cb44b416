/*
 * Computes each metric of a benchmark from the observations of its runs. evaluate picks the
 * calculation by the metric's kind; each one selects its observations by case, gathers their case
 * ids and gives a report with a value, a threshold text and a verdict, or nothing when none
 * matched. The other functions go the opposite way: they find checks that no metric covers and
 * pick reports by their flags or verdict.
 */
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "plumewise/agents/evals/scorecard/metric_evaluation.hpp"

namespace plumewise::agents::evals::scorecard {

namespace {

// A judge's result also appears among the checks under this prefix, so "judge:tone" is the check
// of the judge "tone".
constexpr std::string_view kJudgePrefix = "judge:";
constexpr const char* kPass = "PASS";

bool contains(const std::vector<std::string>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The report of a metric that selected `case_ids.size()` observations.
MetricReport counted(const std::vector<std::string_view>& case_ids, std::uint64_t passed) {
    MetricReport report;
    report.observed = case_ids.size();
    report.passed = passed;
    // Several trials of a case count as one here: the ids a, a and b give 3 observed but 2 cases.
    report.cases = std::set<std::string_view>(case_ids.begin(), case_ids.end()).size();
    return report;
}

std::optional<MetricReport> check_rate(const MetricSpec& spec, const CheckRate& kind, const Observations& seen) {
    std::vector<std::string_view> cases;
    std::uint64_t passed = 0;
    for (const CheckObservation& check : seen.checks) {
        if (!wildcard_match_any(spec.cases, check.case_id) || !contains(kind.checks, check.check_name)) continue;
        // A judge's result counts only where the judge gates the trial.
        if (!check.required && check.check_name.starts_with(kJudgePrefix)) continue;
        cases.push_back(check.case_id);
        if (check.passed) ++passed;
    }
    // No match gives no report rather than a rate of 0, and spares the division by zero below.
    if (cases.empty()) return std::nullopt;
    MetricReport report = counted(cases, passed);
    const double rate = static_cast<double>(passed) / static_cast<double>(cases.size());
    report.rate = rate;
    // Only the text is rounded to whole percents: a minimum of 0.954 reads ">= 95%", yet the
    // verdict compares with 0.954, so a rate of 0.952 is below it.
    report.threshold = fmt::format(">= {:.0f}%", kind.min_rate * 100);
    report.verdict = rate < kind.min_rate ? "BELOW THRESHOLD" : kPass;
    return report;
}

std::optional<MetricReport> judge_score(const MetricSpec& spec, const JudgeScore& kind, const Observations& seen) {
    // A metric that names no criterion is measured by "overall".
    const std::string criterion = kind.criterion.value_or("overall");
    std::vector<std::string_view> cases;
    // A metric may fold several judges on purpose; it mixes when one judge has several identities.
    std::map<std::string_view, std::set<std::string_view>> hashes_by_judge;
    std::uint64_t passed = 0;
    double sum = 0;
    for (const JudgmentObservation& judgment : seen.judgments) {
        if (!wildcard_match_any(spec.cases, judgment.case_id) || !contains(kind.judges, judgment.judge)) continue;
        const auto score = judgment.scores.find(criterion);
        // A judgment without this criterion is left out entirely; counting it as 0 would pull the
        // mean down.
        if (score == judgment.scores.end()) continue;
        cases.push_back(judgment.case_id);
        // Judge tone seen with hashes h1 and h2 makes the metric mixed; tone with h1 and style
        // with h2 does not.
        hashes_by_judge[judgment.judge].insert(judgment.judge_hash);
        sum += score->second;
        if (score->second >= kind.min_score) ++passed;
    }
    if (cases.empty()) return std::nullopt;
    MetricReport report = counted(cases, passed);
    const double mean = sum / static_cast<double>(cases.size());
    report.score = mean;
    report.mixed_judges =
        std::ranges::any_of(hashes_by_judge, [](const auto& judge) { return judge.second.size() >= 2; });
    report.threshold = fmt::format(">= {:.2f}", kind.min_score);
    // The mean decides, not the number passed: scores 5, 5 and 2 against a minimum of 4 have a
    // mean of 4 and pass, although only 2 of the 3 reach it.
    report.verdict = mean < kind.min_score ? "BELOW THRESHOLD" : kPass;
    return report;
}

// The index (n - 1) * 0.95 rounds half away from zero, unlike the fixed-decimal texts.
std::uint64_t percentile_95(std::vector<std::uint64_t> counts) {
    // Needs at least one count, as size() - 1 would wrap around on none; tool_calls returns before
    // that. Ten counts give 9 * 0.95 = 8.55, index 9, the largest; twenty give 18.05, index 18,
    // the second largest.
    std::sort(counts.begin(), counts.end());
    const double index = std::round(static_cast<double>(counts.size() - 1) * 0.95);
    return counts[std::min(static_cast<std::size_t>(std::max(index, 0.0)), counts.size() - 1)];
}

std::optional<MetricReport> tool_calls(const MetricSpec& spec, const ToolCallsP95& kind, const Observations& seen) {
    std::vector<std::string_view> cases;
    std::vector<std::uint64_t> counts;
    std::uint64_t passed = 0;
    for (const ToolCountObservation& observation : seen.tool_counts) {
        if (!wildcard_match_any(spec.cases, observation.case_id)) continue;
        cases.push_back(observation.case_id);
        counts.push_back(observation.count);
        // A count equal to the ceiling passes, and so does a 95th percentile equal to it. The
        // verdict rests on the percentile alone: nineteen counts of 3 and one of 50 against a
        // ceiling of 5 give 19 passed and a PASS.
        if (observation.count <= kind.max) ++passed;
    }
    if (cases.empty()) return std::nullopt;
    MetricReport report = counted(cases, passed);
    const std::uint64_t p95 = percentile_95(std::move(counts));
    report.p95_tool_calls = p95;
    report.threshold = fmt::format("<= {}", kind.max);
    report.verdict = p95 > kind.max ? "OVER CEILING" : kPass;
    return report;
}

std::optional<MetricReport> evaluate(const MetricSpec& spec, const Observations& seen) {
    if (const auto* kind = std::get_if<CheckRate>(&spec.kind)) return check_rate(spec, *kind, seen);
    if (const auto* kind = std::get_if<JudgeScore>(&spec.kind)) return judge_score(spec, *kind, seen);
    // Whatever is neither of the kinds above is taken as ToolCallsP95, and std::get throws on
    // another; a new kind needs its own branch here and, if it covers checks, in claims.
    return tool_calls(spec, std::get<ToolCallsP95>(spec.kind), seen);
}

// Asks whether a metric covers the check, not whether it counted it: a judge check that does not
// gate its trial is claimed by a check rate listing it, though check_rate skips it.
bool claims(const MetricSpec& spec, const CheckObservation& check) {
    if (!wildcard_match_any(spec.cases, check.case_id)) return false;
    if (const auto* kind = std::get_if<CheckRate>(&spec.kind)) return contains(kind->checks, check.check_name);
    if (const auto* kind = std::get_if<JudgeScore>(&spec.kind)) {
        const std::string_view name = check.check_name;
        return name.starts_with(kJudgePrefix) && contains(kind->judges, name.substr(kJudgePrefix.size()));
    }
    // A tool-call metric reads no checks, so it claims none.
    return false;
}

template <class Keep>
std::vector<std::string> report_names(std::span<const MetricReport> reports, Keep keep) {
    std::vector<std::string> names;
    for (const MetricReport& report : reports) {
        if (keep(report)) names.push_back(report.name);
    }
    return names;
}

}  // namespace

// Reports and empty metrics each keep the order of the metrics given. A metric that selected
// nothing is only named, so it has no verdict.
MetricResults evaluate_metrics(std::span<const MetricSpec> metrics, const Observations& observations,
                               std::size_t target_count) {
    MetricResults results;
    for (const MetricSpec& spec : metrics) {
        std::optional<MetricReport> report = evaluate(spec, observations);
        if (!report) {
            results.empty_metrics.push_back(spec.name);
            continue;
        }
        report->name = spec.name;
        report->mixed_targets = target_count >= 2;
        results.reports.push_back(std::move(*report));
    }
    return results;
}

std::vector<std::string> list_unclaimed_checks(std::span<const MetricSpec> metrics,
                                               std::span<const CheckObservation> checks) {
    // One metric's claim is enough to cover a check. The rest are grouped by name, sorted, with
    // each case counted once: lint seen in cases a, a and b gives "lint (2 case(s))".
    std::map<std::string, std::set<std::string>> unclaimed;
    for (const CheckObservation& check : checks) {
        const bool claimed =
            std::any_of(metrics.begin(), metrics.end(), [&](const MetricSpec& spec) { return claims(spec, check); });
        if (!claimed) unclaimed[check.check_name].insert(check.case_id);
    }
    std::vector<std::string> texts;
    for (const auto& [name, cases] : unclaimed) texts.push_back(fmt::format("{} ({} case(s))", name, cases.size()));
    return texts;
}

std::vector<std::string> mixed_judge_metrics(std::span<const MetricReport> reports) {
    return report_names(reports, [](const MetricReport& report) { return report.mixed_judges; });
}

// Picks both "BELOW THRESHOLD" and "OVER CEILING". Metrics that matched nothing have no report, so
// a caller finds them only in empty_metrics.
std::vector<std::string> failing_metrics(std::span<const MetricReport> reports) {
    return report_names(reports, [](const MetricReport& report) { return report.verdict != kPass; });
}

}  // namespace plumewise::agents::evals::scorecard
