/*
 * Works stored judgments back into a run's results, from the trial up to the suite. For each case,
 * RunFold replaces the judge checks in the trial results, decides their verdicts again, rebuilds
 * the case aggregate and updates the case summary. fold_judgments then derives the suite figures
 * from those updated summaries, so it must run after the cases are folded. Errors, tokens and cost
 * add up in the one RunFold object across the cases. Files are rewritten along the way, with
 * summary.json last, so a failure midway leaves earlier cases already folded.
 */
#include "plumewise/agents/evals/judge/judgment_folding.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include <nlohmann/json.hpp>

#include "plumewise/agents/evals/artifacts/artifact_error.hpp"
#include "plumewise/agents/evals/artifacts/case_aggregate.hpp"
#include "plumewise/agents/evals/artifacts/run_directory.hpp"
#include "plumewise/agents/evals/evaluation/check_evaluation.hpp"
#include "plumewise/agents/evals/judge/judge_resolution.hpp"
#include "plumewise/agents/evals/judge/judge_run.hpp"
#include "plumewise/agents/evals/judge/judgments_file.hpp"
#include "plumewise/foundation/files/read_file.hpp"

namespace plumewise::agents::evals::judge {

namespace fs = std::filesystem;
using artifacts::CaseSummary;
using artifacts::CheckResult;
using artifacts::TrialResult;
using artifacts::TrialStatus;

namespace {

// Both naming and recognising judge checks depend on this prefix: judge_check_result writes it and
// fold_trial looks for it when setting judge_excluded.
constexpr std::string_view kJudgeCheckPrefix = "judge:";

// A trial that errored or was skipped has no verdict for a judge to change, so folding leaves its
// status and its result.json as they are.
bool judgeable(TrialStatus status) { return status == TrialStatus::Passed || status == TrialStatus::Failed; }

// The result file must exist. A read failure is reported as an I/O error and unparsable content as
// an invalid run file, both with the path.
TrialResult read_result(const fs::path& trial_dir) {
    const fs::path path = trial_dir / "result.json";
    std::string text;
    try {
        text = foundation::files::read_file(path);
    } catch (const fs::filesystem_error& failure) {
        throw JudgeRunError::io(path, failure.code().message());
    }
    try {
        return artifacts::parse_trial_result(text);
    } catch (const artifacts::ArtifactError& failure) {
        throw JudgeRunError::run_file_invalid(path, failure.detail());
    }
}

/// The trials the case's existing aggregate counted, when it has one.
std::optional<std::uint32_t> aggregated_trial_count(const fs::path& case_dir) {
    const fs::path path = case_dir / "aggregated.json";
    std::optional<std::string> text;
    try {
        text = foundation::files::read_file_if_exists(path);
    } catch (const fs::filesystem_error& failure) {
        throw JudgeRunError::io(path, failure.code().message());
    }
    // No aggregate is a normal state and lets the caller fall back on trials_per_case. One that
    // exists but lacks a usable total_trials is an error, since ignoring it could lower the number
    // of expected trials.
    if (!text) return std::nullopt;
    try {
        const nlohmann::json aggregate = nlohmann::json::parse(*text);
        return aggregate.at("total_trials").get<std::uint32_t>();
    } catch (const nlohmann::json::exception& failure) {
        throw JudgeRunError::run_file_invalid(path, failure.what());
    }
}

void write_result(const fs::path& trial_dir, const TrialResult& result) {
    try {
        artifacts::write_trial_result_json(trial_dir, result);
    } catch (const artifacts::ArtifactError& failure) {
        throw JudgeRunError::io(trial_dir / "result.json", failure.detail());
    }
}

/// The trial's checks with every judge's result in place of the old ones, and its verdict again.
void fold_trial(TrialResult& result, const std::vector<const ResolvedJudge*>& judges,
                const std::vector<Judgment>& judgments) {
    std::vector<CheckResult> checks = skip_judge_check_results(result.check_results);
    for (const ResolvedJudge* judge : judges) {
        CheckResult check = judge_check_result(*judge, find_latest_judgment(judgments, judge->name));
        // Matching by name keeps one check per name. A judge whose check is already in the list
        // overwrites it in place, and others go to the end in judge order.
        auto same = std::ranges::find(checks, check.check_name, &CheckResult::check_name);
        if (same != checks.end()) {
            *same = std::move(check);
        } else {
            checks.push_back(std::move(check));
        }
    }
    result.check_results = std::move(checks);
    // The verdict is decided anew from the full list, so a trial that failed earlier can pass now
    // and the other way round.
    result.status = evaluation::all_required_checks_pass(result.check_results) ? TrialStatus::Passed : TrialStatus::Failed;
    // Set when a required judge gave no score, which tells such a trial apart from one that was
    // scored too low. Advisory judges do not set it.
    result.judge_excluded = std::ranges::any_of(result.check_results, [](const CheckResult& check) {
        return check.check_name.starts_with(kJudgeCheckPrefix) && check.required && !check.score;
    });
}

class RunFold {
public:
    // Keeps references to run_dir and judges, so both must outlive the object.
    RunFold(const fs::path& run_dir, const std::vector<ResolvedJudge>& judges, double threshold,
            std::optional<std::uint32_t> trials_per_case)
        : run_dir_(run_dir), judges_(judges), threshold_(threshold), trials_per_case_(trials_per_case) {}

    void fold_case(CaseSummary& summary) {
        const fs::path case_dir = artifacts::case_dir(run_dir_, summary.id);
        const auto trials = artifacts::load_trial_results(case_dir);
        // With no trials on disk the case keeps its existing summary, and no aggregate is written.
        if (trials.empty()) return;
        std::vector<const ResolvedJudge*> applicable;
        for (const ResolvedJudge& judge : judges_)
            if (judge_applies_to_case(judge, summary.id)) applicable.push_back(&judge);

        std::vector<TrialResult> results;
        // Runs parallel to applicable: collected[i] holds the latest judgments of applicable[i],
        // at most one per trial.
        std::vector<std::vector<Judgment>> collected(applicable.size());
        for (const auto& [number, trial_dir] : trials) {
            TrialResult result = read_result(trial_dir);
            const std::vector<Judgment> judgments = load_judgments(trial_dir);
            if (judgeable(result.status)) {
                fold_trial(result, applicable, judgments);
                write_result(trial_dir, result);
            }
            // Usage is counted for unjudgeable trials too, because the tokens were spent whatever
            // the trial's status.
            count_usage(judgments);
            for (std::size_t i = 0; i < applicable.size(); ++i) {
                const Judgment* latest = find_latest_judgment(judgments, applicable[i]->name);
                if (!latest) continue;
                // Counts a latest judgment that has no overall score. A judge with no record at
                // all for the trial is skipped above and adds no error.
                if (judgeable(result.status) && !judge_overall_score(*latest)) ++errors_;
                collected[i].push_back(*latest);
            }
            results.push_back(std::move(result));
        }
        // Expected trials never fall below those found, and trials that left no result still
        // count. With 3 results on disk and 5 in the old aggregate, 5 are expected. The configured
        // count is used only when there is no old aggregate. This has to be settled before the
        // aggregate is overwritten below.
        std::uint32_t expected = static_cast<std::uint32_t>(results.size());
        if (const auto recorded = aggregated_trial_count(case_dir)) {
            expected = std::max(expected, *recorded);
        } else if (trials_per_case_) {
            expected = std::max(expected, *trials_per_case_);
        }
        artifacts::CaseTrialsResult aggregate =
            artifacts::aggregate_case_trials(summary.id, std::move(results), expected, threshold_);
        // Scores must be in the aggregate before it is written. A judge without a single scored
        // trial gets no entry, rather than a zero.
        for (std::size_t i = 0; i < applicable.size(); ++i) {
            if (auto scores = judge_case_scores(*applicable[i], collected[i])) aggregate.scores[applicable[i]->name] = *scores;
        }
        // The write has to come first, because the next call moves the aggregate away.
        artifacts::write_aggregated_json(run_dir_, summary.id, aggregate);
        artifacts::apply_case_aggregate(summary, std::move(aggregate), true);
    }

    std::uint32_t errors() const { return errors_; }
    const artifacts::JudgeTokenTotals& tokens() const { return tokens_; }
    const std::optional<double>& cost() const { return cost_; }

private:
    // Every record counts, also those of judges that no longer apply and older ones judged again.
    void count_usage(const std::vector<Judgment>& judgments) {
        for (const Judgment& judgment : judgments) {
            tokens_.input += judgment.usage.input;
            tokens_.output += judgment.usage.output;
            tokens_.total += judgment.usage.total;
            // The total stays null until some judgment carries a cost, so an unknown cost is not
            // reported as zero.
            if (judgment.cost_usd) cost_ = cost_.value_or(0) + *judgment.cost_usd;
        }
    }

    const fs::path& run_dir_;
    const std::vector<ResolvedJudge>& judges_;
    double threshold_;
    std::optional<std::uint32_t> trials_per_case_;
    std::uint32_t errors_ = 0;
    artifacts::JudgeTokenTotals tokens_;
    std::optional<double> cost_;
};

}  // namespace

// Accepts a null judgment, meaning the judge has no record for the trial. A judge is required
// exactly when it has a min_score: without a score, a required check fails and an advisory one
// passes. The score field is then left unset, which fold_trial relies on to set judge_excluded.
CheckResult judge_check_result(const ResolvedJudge& judge, const Judgment* judgment) {
    CheckResult check{.check_name = std::string(kJudgeCheckPrefix) + judge.name,
                      .passed = false,
                      .required = judge.min_score.has_value()};
    const std::optional<double> overall = judgment ? judge_overall_score(*judgment) : std::nullopt;
    if (!overall) {
        const std::string reason = judgment && judgment->error ? *judgment->error : "no judgment";
        check.message = "judge '" + judge.name + "' rendered no judgment: " + reason;
        check.passed = !check.required;
        return check;
    }
    check.score = *overall;
    if (judge.min_score) {
        check.message = fmt::format("judge '{}' scored {:.3f} (min_score {:.3f})", judge.name, *overall, *judge.min_score);
        // A score equal to the minimum passes. The comparison uses unrounded values while the
        // message shows three decimals: 0.6996 against 0.7 prints as 0.700 for both, yet fails.
        check.passed = *overall >= *judge.min_score;
    } else {
        check.message = fmt::format("judge '{}' scored {:.3f} (advisory)", judge.name, *overall);
        check.passed = true;
    }
    return check;
}

std::optional<artifacts::JudgeCaseScores> judge_case_scores(const ResolvedJudge& judge,
                                                            const std::vector<Judgment>& judgments) {
    std::vector<const std::map<std::string, double>*> scored;
    for (const Judgment& judgment : judgments)
        if (judgment.scores && judge_overall_score(judgment)) scored.push_back(&*judgment.scores);
    if (scored.empty()) return std::nullopt;
    artifacts::JudgeCaseScores scores{.overall = 0, .judged_trials = static_cast<std::uint32_t>(scored.size())};
    // The lookup cannot throw, because the filter above kept only score maps with an "overall"
    // entry.
    for (const auto* each : scored) scores.overall += each->at("overall");
    scores.overall /= static_cast<double>(scored.size());
    for (const Criterion& criterion : judge.criteria) {
        std::vector<double> values;
        for (const auto* each : scored)
            if (const auto found = each->find(criterion.name); found != each->end()) values.push_back(found->second);
        // A criterion that none of the judgments scored gets no entry. Otherwise only the
        // judgments that contain it form the divisor.
        if (values.empty()) continue;
        if (criterion.kind == CriterionKind::Bool) {
            const auto yes = std::ranges::count_if(values, [](double value) { return value >= 1.0; });
            // A yes needs a strict majority: 2 of 3 gives 4 > 3 and so 1.0, while 2 of 4 gives 4 >
            // 4, which is false, and so 0.0.
            scores.criteria[criterion.name] = 2 * static_cast<std::size_t>(yes) > values.size() ? 1.0 : 0.0;
        } else {
            double sum = 0;
            for (double value : values) sum += value;
            scores.criteria[criterion.name] = sum / static_cast<double>(values.size());
        }
    }
    return scores;
}

FoldedRun fold_judgments(const fs::path& run_dir, artifacts::SummaryResult summary,
                         const std::vector<ResolvedJudge>& judges, std::uint32_t skipped_error_trials,
                         std::optional<double> ci_threshold) {
    // Without a stored pass threshold, 1.0 is used for each case.
    RunFold fold(run_dir, judges, summary.pass_threshold.value_or(1.0), summary.trials_per_case);
    for (CaseSummary& each : summary.cases) fold.fold_case(each);

    // Errored cases are measured and not passed: counting only passed and failed ones would
    // report one passed and nine errored cases as a passing suite.
    // A run whose cases all errored scored nothing and stays a failure, whatever the threshold.
    std::uint64_t passed = 0;
    std::uint64_t measured = 0;
    bool any_scored = false;
    for (const CaseSummary& each : summary.cases) {
        if (each.status == TrialStatus::Passed) ++passed;
        if (each.status != TrialStatus::Skipped) ++measured;
        any_scored = any_scored || judgeable(each.status);
    }
    summary.passed = passed;
    // Everything not passed counts as failed here, skipped cases included. The comparison keeps
    // the unsigned subtraction from wrapping around.
    summary.failed = summary.total_cases > passed ? summary.total_cases - passed : 0;
    const double rate = measured > 0 ? static_cast<double>(passed) / static_cast<double>(measured) : 0.0;
    summary.suite_pass_rate = rate;
    // With a threshold of 0.8, 4 of 5 measured cases are enough; without one, each measured case
    // must pass. any_scored also stops a run of only skipped cases from passing on 0 == 0.
    summary.suite_pass = any_scored && (ci_threshold ? rate >= *ci_threshold : passed == measured);
    summary.judge_errors = fold.errors();
    summary.judge_skipped_trials = skipped_error_trials;
    summary.judge_tokens = fold.tokens();
    summary.judge_cost_usd = fold.cost();
    artifacts::write_summary_json(run_dir, summary);
    return {.judge_errors = fold.errors(), .suite_pass = summary.suite_pass, .tokens = fold.tokens()};
}

}  // namespace plumewise::agents::evals::judge
