/*
 * Folds the trials of one case into a single verdict, then moves that verdict onto the case's
 * summary. Trials are ordered by id and tallied, and the pass rate is held against the threshold.
 * Errored and judge-excluded trials are taken out of the rate's divisor.
 */
#include "plumewise/agents/evals/artifacts/case_aggregate.hpp"

#include <algorithm>

namespace plumewise::agents::evals::artifacts {

CaseTrialsResult aggregate_case_trials(std::string id, std::vector<TrialResult> trials, std::uint32_t trials_per_case,
                                       double pass_threshold) {
    std::stable_sort(trials.begin(), trials.end(),
                     [](const TrialResult& a, const TrialResult& b) { return a.trial_id < b.trial_id; });
    std::uint32_t errors = 0;
    std::uint32_t excluded = 0;
    std::uint32_t passes = 0;
    for (const TrialResult& trial : trials) {
        // Error is tested first, so an errored trial that is also judge-excluded is deducted once.
        // Failed and skipped trials raise no counter and so weigh against the rate.
        if (trial.status == TrialStatus::Error) {
            ++errors;
        } else if (trial.judge_excluded) {
            ++excluded;
        } else if (trial.status == TrialStatus::Passed) {
            ++passes;
        }
    }
    // The planned count is the base, so a planned trial with no result lowers the rate. With 5
    // planned, 1 error, 1 excluded and 2 passes, scored is 3 and the rate 2/3.
    const std::uint32_t total = std::max<std::uint32_t>(trials_per_case, 1);
    // Plain unsigned subtraction would wrap: 2 less 3 has to give 0, not 4294967295.
    const auto less = [](std::uint32_t from, std::uint32_t amount) { return from > amount ? from - amount : 0u; };
    const std::uint32_t scored = less(less(total, errors), excluded);
    CaseTrialsResult result{.id = std::move(id), .trials = std::move(trials)};
    result.pass_count = passes;
    result.total_trials = total;
    result.error_count = errors;
    result.scored_trials = scored;
    result.judge_excluded_count = excluded;
    // Nothing was scored, so there is no rate to divide out and the case counts as an error,
    // whatever the threshold.
    if (scored == 0) {
        result.pass_rate = 0;
        result.aggregated_status = TrialStatus::Error;
    } else {
        result.pass_rate = static_cast<double>(passes) / static_cast<double>(scored);
        result.aggregated_status = result.pass_rate >= pass_threshold ? TrialStatus::Passed : TrialStatus::Failed;
    }
    return result;
}

void apply_case_aggregate(CaseSummary& summary, CaseTrialsResult aggregate, bool judge_fields) {
    summary.status = aggregate.aggregated_status;
    summary.pass_count = aggregate.pass_count;
    summary.total_trials = aggregate.total_trials;
    summary.pass_rate = aggregate.pass_rate;
    summary.error_count = aggregate.error_count;
    summary.scored_trials = aggregate.scored_trials;
    summary.trials = std::move(aggregate.trials);
    // Without judge_fields the summary keeps its own excluded count and scores.
    if (!judge_fields) return;
    summary.judge_excluded_count = aggregate.judge_excluded_count;
    summary.scores = std::move(aggregate.scores);
}

}  // namespace plumewise::agents::evals::artifacts
