#include "plumewise/agents/evals/evaluation/majority_vote.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace plumewise::agents::evals::evaluation {
namespace {

CheckResult pass(bool passed, bool required = true) { return {.check_name = "c", .passed = passed, .required = required}; }
CheckResult unseen(std::string reason) {
    return {.check_name = "c", .passed = true, .not_observable = artifacts::NotObservable{std::move(reason)}};
}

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
    const std::vector<std::vector<CheckResult>> trials = {{pass(true, false)}, {pass(true, true), other}};
    const auto folded = fold_checks_by_majority(trials, 2);
    ASSERT_EQ(folded.size(), 2u);
    EXPECT_TRUE(folded[0].required);
    EXPECT_EQ(folded[1].check_name, "second");
    EXPECT_TRUE(folded[1].passed);
    EXPECT_FALSE(folded[1].required);
    EXPECT_EQ(folded[0].not_observable, std::nullopt);
    const CheckResult vote = fold_checks_by_majority(std::vector<std::vector<CheckResult>>{{unseen("r")}}, 1)[0];
    EXPECT_EQ(vote.not_observable, artifacts::NotObservable{"r"});
}

TEST(AggregateChecksByMajority, RunsEachCasesTrialsInOrder) {
    const std::vector<suite::EvalCase> cases = {{.id = "a"}, {.id = "b"}};
    std::vector<std::string> runs;
    const auto per_case = aggregate_checks_by_majority(cases, 3, [&](const suite::EvalCase& eval_case) {
        runs.push_back(eval_case.id);
        return std::vector<CheckResult>{pass(eval_case.id == "a")};
    });
    EXPECT_EQ(runs, (std::vector<std::string>{"a", "a", "a", "b", "b", "b"}));
    ASSERT_EQ(per_case.size(), 2u);
    EXPECT_TRUE(per_case[0][0].passed);
    EXPECT_FALSE(per_case[1][0].passed);
    EXPECT_EQ(aggregate_checks_by_majority(cases, 0, [](const suite::EvalCase&) { return std::vector<CheckResult>{}; }),
              (std::vector<std::vector<CheckResult>>{{}, {}}));
}

}  // namespace
}  // namespace plumewise::agents::evals::evaluation
