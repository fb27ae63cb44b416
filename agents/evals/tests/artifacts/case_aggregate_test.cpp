/*
 * Checks how a case's trials are folded into one status with its counts, how the trials are
 * ordered, and how a judge's latest entry is found. The fold runs from a table: each row gives
 * trials, a trial count and a threshold, and the outcome is compared with the row's status and six
 * numbers. The ordering and lookup tests use entries that tie, so they pin down which one wins or
 * comes first.
 */
#include "plumewise/agents/evals/artifacts/case_aggregate.hpp"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace plumewise::agents::evals::artifacts {
namespace {

TrialResult trial(std::uint32_t id, TrialStatus status, bool excluded = false) {
    return {.trial_id = id, .status = status, .judge_excluded = excluded};
}

struct Case {
    std::string what;
    std::vector<TrialResult> trials;
    std::uint32_t per_case;
    double threshold;
    // These follow the order of the comment above and must match the vector built in the loop.
    // Doubles let the rate sit beside the integer counts.
    TrialStatus status;
    // pass_count, total_trials, pass_rate, error_count, scored_trials, judge_excluded_count
    std::vector<double> counts;
};

TEST(CaseAggregate, FoldsTrialsIntoTheCaseStatus) {
    const auto P = TrialStatus::Passed;
    const auto F = TrialStatus::Failed;
    const auto E = TrialStatus::Error;
    const std::vector<Case> cases = {
        {"one error and two passes", {trial(1, E), trial(2, P), trial(3, P)}, 3, 0.8, P, {2, 3, 1.0, 1, 2, 0}},
        {"every trial in error", {trial(1, E), trial(2, E)}, 2, 0.5, E, {0, 2, 0.0, 2, 0, 0}},
        {"no trials per case counts as one", {trial(1, P)}, 0, 1.0, P, {1, 1, 1.0, 0, 1, 0}},
        {"an excluded failed trial is not scored", {trial(1, F, true), trial(2, P)}, 2, 1.0, P, {1, 2, 1.0, 0, 1, 1}},
        {"an excluded error counts as an error", {trial(1, E, true), trial(2, P)}, 2, 1.0, P, {1, 2, 1.0, 1, 1, 0}},
        {"a threshold that is not a number fails", {trial(1, P)}, 1, std::nan(""), F, {1, 1, 1.0, 0, 1, 0}},
        {"missing trials count as scored", {trial(1, P)}, 4, 0.5, F, {1, 4, 0.25, 0, 4, 0}},
        {"more errors than trials stop at zero", {trial(1, E), trial(2, E), trial(3, F, true)}, 1, 0.5, E,
         {0, 1, 0.0, 2, 0, 1}},
    };
    // With one pass out of four expected trials, the total and the scored count are both 4, so the
    // rate is 1/4 = 0.25, below 0.5, and the case fails. In the last row 1 trial minus 2 errors
    // and 1 exclusion would be negative, so the scored count stops at 0.
    for (const Case& c : cases) {
        const CaseTrialsResult result = aggregate_case_trials("c", c.trials, c.per_case, c.threshold);
        EXPECT_EQ(result.aggregated_status, c.status) << c.what;
        const std::vector<double> counts = {double(result.pass_count), double(result.total_trials), result.pass_rate,
                                            double(result.error_count), double(result.scored_trials),
                                            double(result.judge_excluded_count)};
        // Exact comparison works because the rates in the table, 0, 0.25 and 1, have exact binary
        // forms.
        EXPECT_EQ(counts, c.counts) << c.what;
        EXPECT_TRUE(result.scores.empty());
    }
}

TEST(CaseAggregate, SortsTrialsByTheirNumberKeepingEqualOnesInOrder) {
    TrialResult second_three = trial(3, TrialStatus::Failed);
    // The message tells the two trials numbered 3 apart, so the check on the last position proves
    // that the sort is stable.
    second_three.error_message = "second";
    const CaseTrialsResult result = aggregate_case_trials(
        "c", {trial(3, TrialStatus::Passed), trial(1, TrialStatus::Passed), second_three}, 3, 0.5);
    std::vector<std::uint32_t> ids;
    for (const TrialResult& t : result.trials) ids.push_back(t.trial_id);
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{1, 3, 3}));
    EXPECT_EQ(result.trials[2].error_message, "second");
    EXPECT_EQ(result.id, "c");
}

struct Judgment {
    std::string judge;
    int number;
};

TEST(CaseAggregate, TheLatestJudgmentOfAJudgeIsTheLastOfItsName) {
    // The final "A" would give 4 if names were matched without regard to case; the expected 3
    // shows that case counts.
    const std::vector<Judgment> judgments = {{"a", 1}, {"b", 2}, {"a", 3}, {"A", 4}};
    ASSERT_NE(find_latest_judgment(judgments, "a"), nullptr);
    EXPECT_EQ(find_latest_judgment(judgments, "a")->number, 3);
    EXPECT_EQ(find_latest_judgment(judgments, "c"), nullptr);
}

}  // namespace
}  // namespace plumewise::agents::evals::artifacts
