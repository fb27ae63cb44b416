/*
 * Checks how the results of repeated trials are merged into one verdict per check position. A fake
 * runner numbers its trials through the trace text, and the evaluator callback turns that number
 * back into a row of prepared results, so no agent is started. The first test covers the voting
 * rule, the second the order of the runs and the folder handed to the evaluator.
 */
#include "plumewise/agents/evals/runner/check_majority.hpp"

#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace plumewise::agents::evals::runner {
namespace {

using artifacts::CheckResult;
using artifacts::NotObservable;

/// Trials whose trace text is the trial's index, run strictly one after another.
class CountingTrials : public TrialRunning {
public:
    // The trace becomes "0" for the first call, "1" for the second and so on, because the id is
    // pushed before the size is read.
    TrialRun run_trial(const suite::EvalCase& eval_case, const TrialSettings&,
                       const std::vector<checks::CheckDefinition>& checks) const override {
        EXPECT_TRUE(checks.empty()) << "the vote decides the checks, not the runner";
        order.push_back(eval_case.id);
        TrialRun run;
        run.case_id = eval_case.id;
        run.trace_text = std::to_string(order.size() - 1);
        return run;
    }
    // Mutable because run_trial is const in the interface. The vector has no lock, so the fake
    // relies on trials running one at a time.
    mutable std::vector<std::string> order;
};

CheckResult pass() { return {.check_name = "c", .passed = true}; }
CheckResult fail() { return {.check_name = "c", .passed = false}; }
// An unseen result also has passed = false, so not_observable is what separates it from a real
// failure.
CheckResult unseen(std::string reason) {
    return {.check_name = "c", .passed = false, .not_observable = NotObservable{std::move(reason)}};
}

struct Case {
    const char* what;
    std::vector<std::vector<CheckResult>> trials;  ///< each trial's results
    std::vector<CheckResult> expected;
};

TEST(CheckMajority, DecidesEachPositionByAStrictMajorityOfTheTrialsThatObservedIt) {
    // Differs from pass() in the required flag alone. In the row that uses it, the one trial with
    // the default flag decides the flag of the merged result.
    CheckResult advisory = pass();
    advisory.required = false;
    CheckResult second = {.check_name = "only-in-one", .passed = true};
    // A pass needs more than half of the trials that observed the position: 2 of 4 fails, while 2
    // passes and one unseen trial is 2 of 2 and passes. The failure message still divides by the
    // number of trials run, so 1 pass, 1 fail and 1 unseen reads "1/3". A position that one trial
    // alone has is decided by that trial, 1 of 1.
    const std::vector<Case> cases = {
        {"2 of 4 is a tie", {{pass()}, {pass()}, {fail()}, {fail()}},
         {{.check_name = "c", .passed = false, .message = "Majority vote failed: 2/4 trials passed"}}},
        {"2 of 3 passes", {{pass()}, {fail()}, {pass()}}, {pass()}},
        {"1 of 2 fails", {{pass()}, {fail()}}, {{.check_name = "c", .message = "Majority vote failed: 1/2 trials passed"}}},
        {"observed in 2 of 3, passed in 2", {{pass()}, {unseen("r")}, {pass()}}, {pass()}},
        {"observed in 2 of 3, passed in 1", {{pass()}, {unseen("r")}, {fail()}},
         {{.check_name = "c", .message = "Majority vote failed: 1/3 trials passed"}}},
        {"observed by none", {{unseen("first")}, {unseen("second")}, {unseen("third")}},
         {{.check_name = "c", .message = "not observable: first", .not_observable = NotObservable{"first"}}}},
        {"required in one trial", {{advisory}, {fail()}, {advisory}}, {pass()}},
        {"a position only one trial has", {{pass(), second}, {pass()}, {pass()}}, {pass(), second}},
    };
    for (const Case& c : cases) {
        // Each row needs a fresh fake, since the trial index must start again at 0.
        const CountingTrials trials;
        const std::vector<suite::EvalCase> suite_cases = {{.id = "a"}};
        const auto n = static_cast<std::uint32_t>(c.trials.size());
        const auto votes = aggregate_checks_by_majority(
            trials, suite_cases, {},
            [&](std::string_view trace, const TrialRun&, const std::filesystem::path&) {
                // at() throws if more trials run than the row has, instead of reading past its
                // end.
                return c.trials.at(std::stoul(std::string(trace)));
            },
            n);
        ASSERT_EQ(votes.size(), 1u) << c.what;
        EXPECT_EQ(votes[0], c.expected) << c.what;
    }
}

TEST(CheckMajority, RunsEveryTrialOfEachCaseInOrderAndNoneForZeroTrials) {
    // The first case names a subfolder and the second does not, so the evaluator should get
    // /root/fix for "a" and plain /root for "b".
    const std::vector<suite::EvalCase> cases = {{.id = "a", .workspace_subdir = "fix"}, {.id = "b"}};
    const CountingTrials trials;
    std::vector<std::filesystem::path> folders;
    const auto evaluate = [&](std::string_view, const TrialRun&, const std::filesystem::path& folder) {
        folders.push_back(folder);
        return std::vector<CheckResult>{pass()};
    };
    const auto votes = aggregate_checks_by_majority(trials, cases, {.workspace_root = "/root"}, evaluate, 2);
    EXPECT_EQ(trials.order, (std::vector<std::string>{"a", "a", "b", "b"}));
    EXPECT_EQ(folders, (std::vector<std::filesystem::path>{"/root/fix", "/root/fix", "/root", "/root"}));
    EXPECT_EQ(votes, (std::vector<std::vector<CheckResult>>{{pass()}, {pass()}}));

    const CountingTrials none;
    // Zero trials still give one entry per case, each an empty list, so the votes stay aligned
    // with the cases.
    EXPECT_EQ(aggregate_checks_by_majority(none, cases, {}, evaluate, 0),
              (std::vector<std::vector<CheckResult>>{{}, {}}));
    EXPECT_TRUE(none.order.empty());
}

}  // namespace
}  // namespace plumewise::agents::evals::runner
