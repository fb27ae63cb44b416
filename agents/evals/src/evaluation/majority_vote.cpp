/*
 * Folds the results of repeated trials into one result per check by majority vote.
 * aggregate_checks_by_majority runs each case `n` times in a row and passes the trials to
 * fold_checks_by_majority, which votes on one position after another. Results are matched by their
 * index alone, so every trial of a case must score the same checks in the same order.
 */
#include "plumewise/agents/evals/evaluation/majority_vote.hpp"

#include <algorithm>
#include <string>

namespace plumewise::agents::evals::evaluation {

namespace {

CheckResult fold_position(std::span<const std::vector<CheckResult>> trials, std::size_t position, std::uint32_t n) {
    CheckResult folded;
    bool named = false;
    bool required = false;
    // Set by the end of the loop, because the caller only passes positions that at least one trial
    // reaches. Shorter trials are skipped and cast no vote.
    const CheckResult* first = nullptr;
    std::size_t observable = 0;
    std::size_t passed = 0;
    for (const std::vector<CheckResult>& trial : trials) {
        if (position >= trial.size()) continue;
        const CheckResult& result = trial[position];
        if (!named) {
            folded.check_name = result.check_name;
            first = &result;
            named = true;
        }
        // One trial that marks the check as required is enough, even if the check was unobservable
        // there.
        required = required || result.required;
        if (result.not_observable) continue;
        ++observable;
        passed += result.passed ? 1 : 0;
    }
    folded.required = required;
    // Every result at this position was unobservable, so the first one has a reason to pass on.
    if (observable == 0) {
        const std::string reason = first->not_observable ? first->not_observable->reason : std::string();
        folded.passed = false;
        folded.message = "not observable: " + reason;
        folded.not_observable = artifacts::NotObservable{reason};
        return folded;
    }
    // A strict majority of the observable trials: 2 of 3 pass, 2 of 4 do not, since 2 is not
    // greater than 4 / 2.
    folded.passed = passed > observable / 2;
    if (!folded.passed) {
        folded.message = "Majority vote failed: " + std::to_string(passed) + "/" + std::to_string(n) + " trials passed";
    }
    return folded;
}

}  // namespace

std::vector<CheckResult> fold_checks_by_majority(std::span<const std::vector<CheckResult>> trials, std::uint32_t n) {
    std::size_t positions = 0;
    for (const std::vector<CheckResult>& trial : trials) positions = std::max(positions, trial.size());
    std::vector<CheckResult> folded;
    folded.reserve(positions);
    for (std::size_t position = 0; position < positions; ++position) {
        folded.push_back(fold_position(trials, position, n));
    }
    return folded;
}

std::vector<std::vector<CheckResult>> aggregate_checks_by_majority(std::span<const suite::EvalCase> cases,
                                                                   std::uint32_t n, const ScoredTrial& run_trial) {
    std::vector<std::vector<CheckResult>> per_case;
    per_case.reserve(cases.size());
    for (const suite::EvalCase& eval_case : cases) {
        std::vector<std::vector<CheckResult>> trials;
        // With `n` zero nothing runs and the case gets an empty list, which keeps the output
        // aligned with `cases`.
        for (std::uint32_t trial = 0; trial < n; ++trial) trials.push_back(run_trial(eval_case));
        per_case.push_back(fold_checks_by_majority(trials, n));
    }
    return per_case;
}

}  // namespace plumewise::agents::evals::evaluation
