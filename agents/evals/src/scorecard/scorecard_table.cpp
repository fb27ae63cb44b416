/*
 * Renders a Scorecard as lines of plain text for a terminal or log. scorecard_table lays out a
 * heading, one row per metric, then cost, judges and notes, and the small helpers above it each
 * turn one part of the card into a piece of such a line. Nothing is recalculated except the number
 * of trials with a cost. The lines carry no line breaks, so the caller joins them.
 */
#include <fmt/format.h>

#include "plumewise/agents/evals/scorecard/scorecard_build.hpp"
#include "plumewise/foundation/text/join.hpp"

namespace plumewise::agents::evals::scorecard {

namespace {

std::string target_text(const Scorecard& card) {
    // The test is for "not one" rather than "more than one", so an empty list prints "0 targets"
    // and front() below is reached only when an element exists.
    if (card.targets.size() != 1) return fmt::format("{} targets", card.targets.size());
    const TargetEntry& target = card.targets.front();
    return target.model ? fmt::format("{} / {}", target.agent, *target.model) : target.agent;
}

std::string skill_text(const SkillIdentity& skill) {
    if (!skill.git_sha) return "unrecorded";
    // A commit such as "0a1b2c3d4e5f" prints as "0a1b2c3d", with "-dirty" behind it when the flag
    // is true. An unset dirty flag compares unequal to true, so it prints like false.
    return skill.git_sha->substr(0, 8) + (skill.dirty == true ? "-dirty" : "");
}

// The first value present wins, in the order rate, p95, score. A rate of 0.875 prints as "87.5%",
// a p95 of 12 as "12", a score of 0.8 as "0.80", and a metric with no value as "-".
std::string value_text(const MetricReport& report) {
    if (report.rate) return fmt::format("{:.1f}%", *report.rate * 100);
    if (report.p95_tool_calls) return std::to_string(*report.p95_tool_calls);
    if (report.score) return fmt::format("{:.2f}", *report.score);
    return "-";
}

// Each text starts with two spaces because it is glued straight onto the end of the metric row; no
// flag adds nothing.
std::string flags_text(const MetricReport& report) {
    if (report.mixed_judges && report.mixed_targets) return "  [mixed judges, mixed targets]";
    if (report.mixed_judges) return "  [mixed judges]";
    if (report.mixed_targets) return "  [mixed targets]";
    return "";
}

}  // namespace

std::vector<std::string> scorecard_table(const Scorecard& card) {
    const ScorecardTotals& totals = card.totals;
    std::vector<std::string> lines = {
        "Eval Scorecard",
        fmt::format("  target: {}   skill: {}   benchmark: {}", target_text(card), skill_text(card.skill),
                    card.benchmark.sha256 ? card.benchmark.sha256->substr(0, 12) : "no suites declared"),
        fmt::format("  {} run(s), {} case(s), {} trial(s) \u2014 {} scored, {} errored", totals.runs, totals.cases,
                    totals.trials, totals.scored_trials, totals.error_trials),
        ""};
    for (const MetricReport& report : card.metrics) {
        // Names fill 28 columns from the left and values 7 from the right. These are minimum
        // widths, so a longer name is not cut but pushes the rest of its row to the right.
        lines.push_back(fmt::format("  {:<28} {:>7}   ({}/{} observed, {} case(s))   {} -> {}{}", report.name,
                                    value_text(report), report.passed, report.observed, report.cases, report.threshold,
                                    report.verdict, flags_text(report)));
    }
    lines.push_back("");
    if (totals.cost_usd) {
        // With 10 scored trials of which 3 had no cost, this says "over 7 trial(s) (3 reported
        // none)". It needs trials_without_cost to be no larger than scored_trials.
        lines.push_back(fmt::format("  cost: ${:.2f} vendor-reported over {} trial(s) ({} reported none)",
                                    *totals.cost_usd, totals.scored_trials - totals.trials_without_cost,
                                    totals.trials_without_cost));
    } else {
        lines.push_back("  cost: not reported by this backend");
    }
    for (const JudgeEntry& judge : card.judges) {
        lines.push_back(fmt::format("  judge: {} ({}) \u2014 {} @ {}", judge.name, judge.judge_hash.substr(0, 12),
                                    judge.identity.model, judge.identity.endpoint_host));
    }
    // Token totals appear whenever a judge is listed, even if they are all zero, and stay out of
    // cards that used none.
    if (!card.judges.empty()) {
        const JudgeTokens& tokens = totals.judge_tokens;
        lines.push_back(fmt::format("  judge tokens: {} in / {} out ({} total), {} error(s), {} excluded trial(s)",
                                    tokens.input, tokens.output, tokens.total, totals.judge_errors,
                                    totals.judge_excluded_trials));
    }
    if (totals.not_observable_checks > 0) {
        lines.push_back(fmt::format(
            "  not observable: {} check result(s) excluded \u2014 the backend cannot produce the evidence",
            totals.not_observable_checks));
    }
    if (!totals.unmeasured_cases.empty()) {
        lines.push_back(fmt::format("  unmeasured: {} case(s) whose every trial errored: {}",
                                    totals.unmeasured_cases.size(), foundation::text::join(totals.unmeasured_cases, ", ")));
    }
    // These checks would otherwise not show up in the table at all, since the rows above come from
    // the metrics alone.
    if (!card.unclaimed_checks.empty()) {
        lines.push_back("  WARNING: check result(s) no metric reports: " + foundation::text::join(card.unclaimed_checks, ", "));
    }
    return lines;
}

}  // namespace plumewise::agents::evals::scorecard
