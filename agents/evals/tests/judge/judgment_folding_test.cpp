/*
 * Exercises fold_judgments on run folders that really exist on disk. RunFixture writes trial
 * results and judgment records into a scratch directory, fold saves the summary and runs the
 * folding, and the assertions read result.json and summary.json back, so the persisted outcome is
 * checked as well as the returned FoldedRun. Cases have to be added before fold, because fold
 * writes out the summary that add_case has been building. The helper judgments and judge_q share
 * the judge name "q", which ties a record to the judge it is folded for.
 */
#include "plumewise/agents/evals/judge/judgment_folding.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plumewise/agents/evals/artifacts/run_directory.hpp"
#include "plumewise/agents/evals/judge/judgments_file.hpp"
#include "plumewise/foundation/files/read_file.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::agents::evals::judge {
namespace {

namespace fs = std::filesystem;
using artifacts::CheckResult;
using artifacts::TrialResult;
using artifacts::TrialStatus;

// The 10/2/12 usage differs from the 1/0/1 in failed, so a token total shows which records were
// counted.
Judgment scored(std::map<std::string, double> scores) {
    return {.judge = "q", .scores = std::move(scores), .usage = {10, 2, 12}, .judged_at = "2026-03-01T09:05:00Z"};
}
// A failed record has an error and no scores, yet it still carries usage, because a failed
// judgment's tokens must show up in the run's totals.
Judgment failed(std::string error) {
    return {.judge = "q", .error = std::move(error), .usage = {1, 0, 1}, .judged_at = "2026-03-01T09:05:00Z"};
}

// Without min_score the judge is advisory and cannot fail a trial; with one, its check is
// required.
ResolvedJudge judge_q(std::optional<double> min_score = std::nullopt) {
    return {.name = "q", .prompt = "p", .criteria = {{"good", CriterionKind::Bool, 2, "d"}}, .model = "m",
            .min_score = min_score};
}

/// A run folder of cases, each with trials of the given statuses and judgments.
class RunFixture {
public:
    struct Trial {
        TrialStatus status = TrialStatus::Passed;
        std::vector<Judgment> judgments;
    };
    // Trials are numbered from 1 in the order given, and that number is both the folder suffix and
    // the trial_id. The case is entered in the summary as Passed whatever its trials say, so a
    // different verdict after fold has to come from the trial files.
    void add_case(const std::string& id, const std::vector<Trial>& trials) {
        summary_.cases.push_back({.id = id, .status = TrialStatus::Passed});
        ++summary_.total_cases;
        std::uint32_t number = 0;
        for (const Trial& trial : trials) {
            const fs::path trial_dir = dir_.path() / id / ("trial-" + std::to_string(++number));
            fs::create_directories(trial_dir);
            TrialResult result{.trial_id = number, .status = trial.status};
            // Each trial starts with one ordinary check and one failing result of a judge that is
            // not being folded. Folding has to keep the first and drop the second, or the old
            // failure would go on counting against the trial.
            result.check_results = {{.check_name = "skill_invoked", .passed = true},
                                    {.check_name = "judge:old", .passed = false}};
            artifacts::write_trial_result_json(trial_dir, result);
            // Appending in vector order makes the last judgment given the latest one in the
            // trial's history.
            for (const Judgment& judgment : trial.judgments) append_judgment(trial_dir, judgment);
        }
    }
    // An engaged ci selects CI mode and gives the pass rate the suite must reach. The summary is
    // written before folding, so the folder is complete when fold_judgments reads it, and fold may
    // be called again on the same fixture with other judges.
    FoldedRun fold(const std::vector<ResolvedJudge>& judges, std::optional<double> ci = std::nullopt) {
        summary_.run_dir = dir_.path();
        artifacts::write_summary_json(dir_.path(), summary_);
        return fold_judgments(dir_.path(), summary_, judges, 0, ci);
    }
    TrialResult trial(const std::string& id, int number) const {
        return artifacts::parse_trial_result(
            foundation::files::read_file(dir_.path() / id / ("trial-" + std::to_string(number)) / "result.json"));
    }
    artifacts::SummaryResult summary() const { return artifacts::read_summary_json(dir_.path()); }

private:
    testing::ScratchDir dir_;
    artifacts::SummaryResult summary_{.agent = "claude", .pass_threshold = 1.0, .skill_project_root = "/p"};
};

TEST(JudgmentFolding, AJudgeCheckPassesOrFailsTheTrialByItsMinScore) {
    struct Case {
        const char* what;
        std::optional<double> min_score;
        Judgment judgment;
        CheckResult expected;
        TrialStatus status;
        bool excluded;
    };
    // The third member of each expected check is its required flag, true just in the rows with a
    // min_score. An advisory check passes even at a score of 0.000. A judgment that failed carries
    // no score, and when it was required the trial both fails and is marked judge_excluded.
    const std::vector<Case> cases = {
        {"advisory", std::nullopt, scored({{"good", 0.0}, {"overall", 0.0}}),
         {"judge:q", true, false, "judge 'q' scored 0.000 (advisory)", std::nullopt, 0.0}, TrialStatus::Passed, false},
        {"below min_score", 0.7, scored({{"good", 0.5}, {"overall", 0.5}}),
         {"judge:q", false, true, "judge 'q' scored 0.500 (min_score 0.700)", std::nullopt, 0.5}, TrialStatus::Failed, false},
        {"a failed required judgment", 0.7, failed("transport: down"),
         {"judge:q", false, true, "judge 'q' rendered no judgment: transport: down", std::nullopt, std::nullopt},
         TrialStatus::Failed, true},
        {"a failed advisory judgment", std::nullopt, failed("x"),
         {"judge:q", true, false, "judge 'q' rendered no judgment: x", std::nullopt, std::nullopt}, TrialStatus::Passed,
         false},
    };
    for (const Case& c : cases) {
        RunFixture run;
        run.add_case("c1", {{TrialStatus::Passed, {c.judgment}}});
        run.fold({judge_q(c.min_score)});
        const TrialResult trial = run.trial("c1", 1);
        // Two results remain because "judge:old" is gone and "judge:q" has been added. The
        // assertion stops the test here, since the lines below index both elements.
        ASSERT_EQ(trial.check_results.size(), 2u) << c.what;
        EXPECT_EQ(trial.check_results[0].check_name, "skill_invoked") << c.what;
        EXPECT_EQ(trial.check_results[1], c.expected) << c.what;
        EXPECT_EQ(trial.status, c.status) << c.what;
        EXPECT_EQ(trial.judge_excluded, c.excluded) << c.what;
    }
}

TEST(JudgmentFolding, FoldingWithoutTheJudgeDropsItsResults) {
    RunFixture run;
    run.add_case("c1", {{TrialStatus::Passed, {scored({{"good", 1.0}, {"overall", 1.0}})}}});
    run.fold({judge_q()});
    // The first fold wrote a "judge:q" result into the trial. Folding again with no judges must
    // take it out, so the trial file reflects the latest set of judges and does not accumulate
    // results.
    run.fold({});
    const TrialResult trial = run.trial("c1", 1);
    ASSERT_EQ(trial.check_results.size(), 1u);
    EXPECT_EQ(trial.check_results[0].check_name, "skill_invoked");
}

TEST(JudgmentFolding, CaseScoresTotalsAndTheSuiteVerdict) {
    RunFixture run;
    const Judgment yes = scored({{"good", 1.0}, {"overall", 1.0}});
    const Judgment no = scored({{"good", 0.0}, {"overall", 0.0}});
    // The first trial holds a failed record followed by a good one. The later one decides its
    // score, which is why judged_trials is 2 and the trial is not treated as unjudged.
    run.add_case("c1", {{TrialStatus::Passed, {failed("old"), yes}}, {TrialStatus::Passed, {no}}});
    const FoldedRun folded = run.fold({judge_q()});
    const auto summary = run.summary();
    const auto& scores = summary.cases.at(0).scores.at("q");
    // A Bool criterion needs more than half of the trials: 1 yes out of 2 gives 0.0. The overall
    // score is a plain mean instead, (1.0 + 0.0) / 2 = 0.5.
    EXPECT_EQ(scores.criteria.at("good"), 0.0) << "yes in half the trials is no majority";
    EXPECT_EQ(scores.overall, 0.5);
    EXPECT_EQ(scores.judged_trials, 2u);
    // Superseded records are included: input 1 + 10 + 10 = 21, output 0 + 2 + 2 = 4, total 1 + 12
    // + 12 = 25.
    EXPECT_EQ(folded.tokens, (artifacts::JudgeTokenTotals{21, 4, 25})) << "every record counts";
    // The judge has no min_score here, so even the trial scored 0.0 leaves the suite passing.
    EXPECT_TRUE(folded.suite_pass);
    EXPECT_EQ(summary.judge_tokens, folded.tokens);

    struct Verdict {
        const char* what;
        std::vector<TrialStatus> cases;
        std::optional<double> ci;
        bool pass;
        double rate;
    };
    // Errored cases stay in the denominator, so one pass and one error give 1 / 2 = 0.5. In CI
    // mode a rate equal to the required one is enough. A suite whose cases all errored fails even
    // when the required rate is 0.0, which its rate of 0.0 would otherwise meet.
    const std::vector<Verdict> verdicts = {
        {"every case errored", {TrialStatus::Error, TrialStatus::Error}, std::nullopt, false, 0.0},
        {"every case errored, in CI mode", {TrialStatus::Error}, 0.0, false, 0.0},
        {"one passed, one errored", {TrialStatus::Passed, TrialStatus::Error}, std::nullopt, false, 0.5},
        {"one passed, one errored, in CI mode at 0.5", {TrialStatus::Passed, TrialStatus::Error}, 0.5, true, 0.5},
    };
    for (const Verdict& v : verdicts) {
        RunFixture each;
        int n = 0;
        // The trials have no judgments at all, so the verdict rests on their statuses alone,
        // although an advisory judge is passed to fold.
        for (TrialStatus status : v.cases) each.add_case("c" + std::to_string(++n), {{status, {}}});
        EXPECT_EQ(each.fold({judge_q()}, v.ci).suite_pass, v.pass) << v.what;
        EXPECT_EQ(each.summary().suite_pass_rate, v.rate) << v.what;
    }
}

}  // namespace
}  // namespace plumewise::agents::evals::judge
