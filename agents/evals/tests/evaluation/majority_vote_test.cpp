/*
 * Folds the results of repeated trials into one result per check position, first directly and then
 * through the function that also runs the trials for each case. A position passes on a strict
 * majority of the trials that could observe it. The tables pin down ties, unobservable trials,
 * lists of unequal length and the resulting message texts.
 */
#include "plumewise/agents/evals/evaluation/majority_vote.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace plumewise::agents::evals::evaluation {
namespace {

// Despite its name it also builds failures, through the first argument. The message stays empty,
// so a text found after folding was written by the fold.
CheckResult pass(bool passed, bool required = true) { return {.check_name = "c", .passed = passed, .required = required}; }
// Passed is true on purpose: the fold has to look at the mark before the flag. In the row with one
// pass, one failure and one unseen trial, counting this flag would give 2 of 3 and a wrong pass.
CheckResult unseen(std::string reason) {
    return {.check_name = "c", .passed = true, .not_observable = artifacts::NotObservable{std::move(reason)}};
}

// The vote and its message use different totals. With one pass, one failure and one unseen trial,
// 1 of 2 observed is not more than half, yet the text says 1/3 because it counts the unseen trial
// too.
TEST(FoldChecksByMajority, NeedsMoreThanHalfOfTheObservableTrials) {
    const struct {
        std::vector<CheckResult> trials;
        bool passed;
        std::optional<std::string> message;
    } cases[] = {
        {{pass(true), pass(true), pass(false)}, true, std::nullopt},
        {{pass(true), pass(true), pass(false), pass(false)}, false, "Majority vote failed: 2/4 trials passed"},
        {{pass(true), pass(false)}, false, "Majority vote failed: 1/2 trials passed"},
        {{pass(true), pass(true), unseen("r")}, true, std::nullopt},
        {{pass(true), pass(false), unseen("r")}, false, "Majority vote failed: 1/3 trials passed"},
        {{unseen("first"), unseen("second")}, false, "not observable: first"},
    };
    for (const auto& row : cases) {
        std::vector<std::vector<CheckResult>> trials;
        // Each result becomes a trial of its own with a single check, so they meet at position 0
        // and fold into one vote.
        for (const CheckResult& result : row.trials) trials.push_back({result});
        const auto folded = fold_checks_by_majority(trials, static_cast<std::uint32_t>(trials.size()));
        ASSERT_EQ(folded.size(), 1u);
        EXPECT_EQ(folded[0].passed, row.passed) << row.message.value_or("passed");
        EXPECT_EQ(folded[0].message, row.message);
    }
}

TEST(FoldChecksByMajority, FoldsPositionsOfUnequalListsAndKeepsAnyRequiredMark) {
    CheckResult other = pass(true, false);
    other.check_name = "second";
    // The second position exists in one trial only. It still passes, with 1 of 1 observed, because
    // the trial that lacks it does not count against it.
    const std::vector<std::vector<CheckResult>> trials = {{pass(true, false)}, {pass(true, true), other}};
    const auto folded = fold_checks_by_majority(trials, 2);
    ASSERT_EQ(folded.size(), 2u);
    // One trial marking the check as required is enough, even though the first trial marks it as
    // advisory.
    EXPECT_TRUE(folded[0].required);
    EXPECT_EQ(folded[1].check_name, "second");
    EXPECT_TRUE(folded[1].passed);
    EXPECT_FALSE(folded[1].required);
    EXPECT_EQ(folded[0].not_observable, std::nullopt);
    const CheckResult vote = fold_checks_by_majority(std::vector<std::vector<CheckResult>>{{unseen("r")}}, 1)[0];
    EXPECT_EQ(vote.not_observable, artifacts::NotObservable{"r"});
}

TEST(FoldChecksByMajority, DecidesEachPositionByAStrictMajorityOfTheTrialsThatObservedIt) {
    using artifacts::NotObservable;
    const auto fail = [] { return CheckResult{.check_name = "c", .passed = false}; };
    // The counterpart of unseen with passed set to false. Together they show that the flag of an
    // unobservable result has no weight in either direction.
    const auto hidden = [](std::string reason) {
        return CheckResult{.check_name = "c", .passed = false, .not_observable = NotObservable{std::move(reason)}};
    };
    CheckResult advisory = pass(true, false);
    const CheckResult second = {.check_name = "only-in-one", .passed = true};
    const struct {
        const char* what;
        std::vector<std::vector<CheckResult>> trials;  ///< each trial's results
        // Compared as whole results, so name, required mark, message and not-observable reason
        // must match as well as the verdict. Where no trial observed the check, the reason of the
        // first trial is kept.
        std::vector<CheckResult> expected;
    } cases[] = {
        {"2 of 4 is a tie", {{pass(true)}, {pass(true)}, {fail()}, {fail()}},
         {{.check_name = "c", .passed = false, .message = "Majority vote failed: 2/4 trials passed"}}},
        {"2 of 3 passes", {{pass(true)}, {fail()}, {pass(true)}}, {pass(true)}},
        {"1 of 2 fails", {{pass(true)}, {fail()}}, {{.check_name = "c", .message = "Majority vote failed: 1/2 trials passed"}}},
        {"observed in 2 of 3, passed in 2", {{pass(true)}, {hidden("r")}, {pass(true)}}, {pass(true)}},
        {"observed in 2 of 3, passed in 1", {{pass(true)}, {hidden("r")}, {fail()}},
         {{.check_name = "c", .message = "Majority vote failed: 1/3 trials passed"}}},
        {"observed by none", {{hidden("first")}, {hidden("second")}, {hidden("third")}},
         {{.check_name = "c", .message = "not observable: first", .not_observable = NotObservable{"first"}}}},
        {"required in one trial", {{advisory}, {fail()}, {advisory}}, {pass(true)}},
        {"a position only one trial has", {{pass(true), second}, {pass(true)}, {pass(true)}}, {pass(true), second}},
    };
    for (const auto& c : cases) {
        const auto n = static_cast<std::uint32_t>(c.trials.size());
        const std::vector<suite::EvalCase> suite_cases = {{.id = "a"}};
        // The runner hands out the prepared trials one after another. One suite case with n trials
        // means n calls; one call too many would throw from at() instead of reading past the end.
        std::size_t next = 0;
        const auto votes =
            aggregate_checks_by_majority(suite_cases, n, [&](const suite::EvalCase&) { return c.trials.at(next++); });
        ASSERT_EQ(votes.size(), 1u) << c.what;
        EXPECT_EQ(votes[0], c.expected) << c.what;
    }
}

TEST(AggregateChecksByMajority, RunsEachCasesTrialsInOrder) {
    const std::vector<suite::EvalCase> cases = {{.id = "a"}, {.id = "b"}};
    std::vector<std::string> runs;
    // The runner's answer depends on the case id alone, so a vote placed under the wrong case
    // would show in the two flags checked below.
    const auto per_case = aggregate_checks_by_majority(cases, 3, [&](const suite::EvalCase& eval_case) {
        runs.push_back(eval_case.id);
        return std::vector<CheckResult>{pass(eval_case.id == "a")};
    });
    EXPECT_EQ(runs, (std::vector<std::string>{"a", "a", "a", "b", "b", "b"}));
    ASSERT_EQ(per_case.size(), 2u);
    EXPECT_TRUE(per_case[0][0].passed);
    EXPECT_FALSE(per_case[1][0].passed);
    // Zero trials still gives one entry per case, each empty, so the outcome can be matched to the
    // cases by position.
    EXPECT_EQ(aggregate_checks_by_majority(cases, 0, [](const suite::EvalCase&) { return std::vector<CheckResult>{}; }),
              (std::vector<std::vector<CheckResult>>{{}, {}}));
}

}  // namespace
}  // namespace plumewise::agents::evals::evaluation
