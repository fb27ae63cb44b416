/*
 * Runs each case several times and reduces the check results to one verdict per check by strict
 * majority. Every trial's results form a row; the rows are then read column by column, so checks
 * are matched by their position and not by name. Trials that could not observe a check are left
 * out of its vote.
 */
#include "plumewise/agents/evals/runner/check_majority.hpp"

#include <algorithm>

#include "plumewise/framework/text/utf8.hpp"

namespace plumewise::agents::evals::runner {

namespace fs = std::filesystem;
using artifacts::CheckResult;

namespace {

// An isolated trial's own root wins, and the case's sub-folder is not appended to it; the
// sub-folder counts only for a trial in the shared workspace.
fs::path trial_workspace(const TrialRun& trial, const TrialSettings& settings, const suite::EvalCase& eval_case) {
    if (trial.isolation && trial.isolation->workspace_root) return *trial.isolation->workspace_root;
    if (eval_case.workspace_subdir) return settings.workspace_root / *eval_case.workspace_subdir;
    return settings.workspace_root;
}

// The longest row sets the number of votes. With rows of 2 and 3 results there are three votes,
// the last one cast by a single trial.
std::vector<CheckResult> vote_positions(const std::vector<std::vector<CheckResult>>& trials,
                                        std::uint32_t trials_per_case) {
    std::size_t positions = 0;
    for (const auto& results : trials) positions = std::max(positions, results.size());
    std::vector<CheckResult> votes;
    for (std::size_t position = 0; position < positions; ++position) {
        std::vector<CheckResult> column;
        for (const auto& results : trials) {
            if (position < results.size()) column.push_back(results[position]);
        }
        votes.push_back(majority_vote(column, trials_per_case));
    }
    return votes;
}

}  // namespace

// Results must not be empty, as the first one supplies the name; vote_positions guarantees this
// because each position exists in at least one row. One required result makes the whole vote
// required.
CheckResult majority_vote(std::span<const CheckResult> results, std::uint32_t trials_per_case) {
    CheckResult vote{.check_name = results.front().check_name,
                     .required = std::ranges::any_of(results, &CheckResult::required)};
    std::size_t observed = 0;
    std::size_t passed = 0;
    for (const CheckResult& result : results) {
        if (result.not_observable) continue;
        ++observed;
        if (result.passed) ++passed;
    }
    // Nobody saw the check, so every result holds a reason and the first one's is reported. The
    // vote stays unobservable rather than turning into a failed majority.
    if (observed == 0) {
        const std::string& reason = results.front().not_observable->reason;
        vote.message = "not observable: " + reason;
        vote.not_observable = artifacts::NotObservable{reason};
        return vote;
    }
    // Integer division still gives a strict majority: 3 observed need 2 passes, 4 need 3, and a
    // tie of 1 out of 2 fails.
    vote.passed = passed > observed / 2;
    if (!vote.passed) {
        vote.message = "Majority vote failed: " + std::to_string(passed) + "/" + std::to_string(trials_per_case) +
                       " trials passed";
    }
    return vote;
}

std::vector<std::vector<CheckResult>> aggregate_checks_by_majority(const TrialRunning& trials,
                                                                   std::span<const suite::EvalCase> cases,
                                                                   const TrialSettings& settings,
                                                                   const TrialCheckEvaluator& evaluator,
                                                                   std::uint32_t trials_per_case) {
    std::vector<std::vector<CheckResult>> per_case;
    for (const suite::EvalCase& eval_case : cases) {
        std::vector<std::vector<CheckResult>> bucket;
        for (std::uint32_t trial = 0; trial < trials_per_case; ++trial) {
            // The trial gets no checks of its own, because the evaluator decides them below from
            // the trace and the workspace.
            const TrialRun run = trials.run_trial(eval_case, settings, {});
            const std::string trace = framework::text::to_utf8_lossy(run.trace_text);
            bucket.push_back(evaluator(trace, run, trial_workspace(run, settings, eval_case)));
        }
        per_case.push_back(vote_positions(bucket, trials_per_case));
    }
    return per_case;
}

}  // namespace plumewise::agents::evals::runner
