/*
 * Runs build_scorecard against real run directories in a scratch folder and checks what it gathers
 * from them, then checks which gate first_failing_gate reports. The fixture's run writes a
 * summary.json, judge_trial appends judgments below that run, and build folds everything under the
 * root into one card. A run has to be written before its judgments, since judge_trial needs the
 * directory that run returns. Refusals are compared as full message text through failure.
 */
#include "plumewise/agents/evals/scorecard/scorecard_build.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plumewise/agents/evals/artifacts/artifact_error.hpp"
#include "plumewise/agents/evals/artifacts/run_directory.hpp"
#include "plumewise/agents/evals/errors/eval_error.hpp"
#include "plumewise/agents/evals/judge/judgments_file.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::agents::evals::scorecard {
namespace {

namespace fs = std::filesystem;
using artifacts::CheckResult;
using artifacts::TrialStatus;

artifacts::TrialResult trial(std::uint32_t id, TrialStatus status, std::vector<CheckResult> checks = {}) {
    artifacts::TrialResult result;
    result.trial_id = id;
    result.status = status;
    result.check_results = std::move(checks);
    return result;
}

// The case status is Passed whatever the trials say, so expectations about errors and scores have
// to come from the trials themselves.
artifacts::CaseSummary case_of(std::string id, std::vector<artifacts::TrialResult> trials) {
    artifacts::CaseSummary summary;
    summary.id = std::move(id);
    summary.status = TrialStatus::Passed;
    summary.trials = std::move(trials);
    return summary;
}

// All judgments carry the same judged_at, so when one judge has several, only the order of
// appending tells which is latest. The third usage number is the sum of the first two, as a total
// would be.
judge::Judgment judgment(std::string judge, std::string hash, double overall, std::uint64_t tokens) {
    judge::Judgment made;
    made.judge = std::move(judge);
    made.judge_hash = std::move(hash);
    made.scores = std::map<std::string, double>{{"overall", overall}};
    made.usage = {tokens, tokens, 2 * tokens};
    made.judged_at = "2026-03-01T10:00:00Z";
    return made;
}

// Keeps all runs of a test under one root inside its own scratch folder. The root is not created
// up front, because one test needs it to be absent; run creates it along with the first run
// directory.
class ScorecardBuildTest : public ::testing::Test {
protected:
    fs::path run(const std::string& relative, std::string agent, std::optional<std::string> model,
                 std::vector<artifacts::CaseSummary> cases) {
        const fs::path dir = root() / relative;
        fs::create_directories(dir);
        artifacts::SummaryResult summary;
        summary.agent = std::move(agent);
        summary.model = std::move(model);
        summary.run_dir = dir;
        summary.skill_project_root = "/project";
        summary.cases = std::move(cases);
        artifacts::write_summary_json(dir, summary);
        return dir;
    }
    // Judgments go to trial-1 of the case, so the trial they are meant for must have id 1.
    // Repeated calls add to the same trial rather than replace what is there.
    void judge_trial(const fs::path& run_dir, const std::string& case_id, const judge::Judgment& made) {
        const fs::path trial_dir = run_dir / case_id / "trial-1";
        fs::create_directories(trial_dir);
        judge::append_judgment(trial_dir, made);
    }
    // The default metric has no case patterns and so takes in every case, with a threshold of 0.5
    // on check c. The metrics path is only passed along: m.toml is not written, and building
    // succeeds without it.
    ScorecardBuild build(const MetricsFile& metrics = {{{"any", {}, CheckRate{{"c"}, 0.5}}}, {}}) {
        return build_scorecard(root(), dir_.path() / "m.toml", metrics, core::time::utc_now());
    }
    // Turns either kind of expected error into its text. Any other exception escapes and fails the
    // test, and "built" can't be mistaken for a message.
    std::string failure() {
        try {
            (void)build();
            return "built";
        } catch (const errors::EvalError& error) {
            return error.what();
        } catch (const artifacts::ArtifactError& error) {
            return error.what();
        }
    }
    fs::path root() const { return dir_.path() / "root"; }

    testing::ScratchDir dir_;
};

// A stamp folder writes its time with dashes, which come back as colons. The final Z may be absent
// and a counter such as -3 is dropped. When two folders qualify the later one in the path wins, so
// 2026-09-04 beats 2025-01-01; a short seconds part or a wrong separator makes the folder no stamp
// at all.
TEST(RunStartedAt, ReadsTheLastStampFolderOfThePath) {
    const struct {
        const char* path;
        std::optional<std::string> started;
    } rows[] = {
        {"r/2026-01-01T00-00-00Z/claude", "2026-01-01T00:00:00Z"},
        {"r/2026-01-01T00-00-00/claude", "2026-01-01T00:00:00Z"},
        {"r/2026-01-01T00-00-00Z-3/claude", "2026-01-01T00:00:00Z"},
        {"2025-01-01T00-00-00Z/2026-09-04T12-00-00Z-2/codex", "2026-09-04T12:00:00Z"},
        {"r/2026-01-01T00-00-0Z/claude", std::nullopt},
        {"r/2026-01-01X00-00-00Z/claude", std::nullopt},
        {"a/x/codex", std::nullopt},
    };
    for (const auto& row : rows) EXPECT_EQ(run_started_at(row.path), row.started) << row.path;
}

TEST_F(ScorecardBuildTest, FindsRunsInPathOrderAndRefusesARootWithoutThem) {
    // The first two refusals share a code but differ in text, so a mistyped root can be told from
    // one that holds no runs.
    EXPECT_EQ(failure(), "EVAL_SCORECARD_NO_RUNS: root directory does not exist: " + root().string());
    fs::create_directories(root() / "empty");
    EXPECT_EQ(failure(), "EVAL_SCORECARD_NO_RUNS: no summary.json found under '" + root().string() + "'");
    // A folder named summary.json is no run.
    fs::create_directories(root() / "odd/summary.json");
    EXPECT_TRUE(failure().starts_with("EVAL_SCORECARD_NO_RUNS: no summary.json found")) << failure();

    const CheckResult check{.check_name = "c", .passed = true};
    // The run under b is written before the one under a, so finding a first shows that path order
    // decides and not the order of creation.
    run("b/2026-01-01T00-00-00Z/claude", "claude", "m1", {case_of("c1", {trial(1, TrialStatus::Passed, {check})})});
    run("a/x/codex", "codex", std::nullopt, {case_of("c2", {trial(1, TrialStatus::Passed, {check})})});
    const Scorecard card = build().card;
    ASSERT_EQ(card.runs.size(), 2u);
    EXPECT_EQ(card.runs[0].run_dir, root() / "a/x/codex");
    // The path a/x/codex has no stamp folder, so the start time stays empty and the run is still
    // accepted.
    EXPECT_EQ(card.runs[0].started_at, std::nullopt);
    EXPECT_EQ(card.runs[1].started_at, "2026-01-01T00:00:00Z");
    EXPECT_EQ(card.cases[0].case_id, "c2");
}

TEST_F(ScorecardBuildTest, ErrorTrialsCountButGiveNothingElse) {
    // This trial failed and is kept from the judges, yet it still counts as scored and brings its
    // check and its cost.
    artifacts::TrialResult excluded = trial(2, TrialStatus::Failed, {{.check_name = "c", .passed = false}});
    excluded.judge_excluded = true;
    excluded.cost_usd = 0.5;
    const fs::path dir =
        run("r/claude", "claude", "m1",
            {case_of("c1", {trial(1, TrialStatus::Error, {{.check_name = "c", .passed = true}}), excluded}),
             case_of("c2", {trial(1, TrialStatus::Error)})});
    // Placed on trial 1, which errored, so neither its row nor its tokens may reach the card.
    judge_trial(dir, "c1", judgment("j", "h1", 0.5, 5));

    const Scorecard card = build().card;
    const ScorecardTotals& totals = card.totals;
    EXPECT_EQ(totals.trials, 3u);
    EXPECT_EQ(totals.error_trials, 2u);
    EXPECT_EQ(totals.scored_trials, 1u);
    EXPECT_EQ(totals.judge_excluded_trials, 1u);
    EXPECT_EQ(totals.cost_usd, 0.5);
    // Both errored trials lack a cost too, but only scored trials are counted as missing one.
    EXPECT_EQ(totals.trials_without_cost, 0u);
    // c2 has nothing but an errored trial, so no result measures it. c1 still has its second
    // trial.
    EXPECT_EQ(totals.unmeasured_cases, std::vector<std::string>{"c2"});
    EXPECT_EQ(totals.judge_tokens, JudgeTokens{});  // the judged trial errored
    const CaseRow& row = card.cases[0];
    EXPECT_EQ(row.error_count, 1u);
    EXPECT_EQ(row.scored_trials, 1u);
    EXPECT_EQ(row.judge_excluded_count, 1u);
    ASSERT_EQ(row.checks.size(), 1u);
    EXPECT_EQ(row.checks[0].trial_id, 2u);
    EXPECT_TRUE(row.judgments.empty());
    ASSERT_EQ(card.metrics.size(), 1u);
    // Trial 1 carries a passing check c as well. Counting it would make this 2 and lift the rate.
    EXPECT_EQ(card.metrics[0].observed, 1u);
}

TEST_F(ScorecardBuildTest, TakesEachJudgesLatestJudgmentAndEveryJudgmentsTokens) {
    const fs::path dir = run("r/claude", "claude", "m1", {case_of("c1", {trial(1, TrialStatus::Passed)})});
    // Shares its hash with the later judgment named "renamed", and has an error in place of
    // scores.
    judge::Judgment failed = judgment("b", "hb", 0, 1);
    failed.scores.reset();
    failed.error = "transport: down";
    judge_trial(dir, "c1", judgment("a", "ha", 0.25, 1));
    judge_trial(dir, "c1", failed);
    judge_trial(dir, "c1", judgment("a", "ha", 0.75, 10));
    judge_trial(dir, "c1", judgment("renamed", "hb", 0.5, 100));

    const Scorecard card = build().card;
    const std::vector<JudgmentRow>& rows = card.cases[0].judgments;
    // The second judgment of "a" replaces the first, leaving one row for each judge name. "b" and
    // "renamed" stay apart although their hash is the same.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].judge, "a");
    EXPECT_EQ(rows[0].overall, 0.75);
    EXPECT_EQ(rows[1].judge, "b");
    EXPECT_EQ(rows[1].error, "transport: down");
    EXPECT_EQ(rows[2].judge, "renamed");
    // Replaced and failed judgments used tokens as well, so all four add up: 1 + 1 + 10 + 100 =
    // 112.
    EXPECT_EQ(card.totals.judge_tokens, (JudgeTokens{112, 112, 224}));
    EXPECT_EQ(card.totals.judge_errors, 1u);
    // Identities are listed by hash, so the two names under hb become one entry that keeps the
    // first name, "b".
    ASSERT_EQ(card.judges.size(), 2u);
    EXPECT_EQ(card.judges[1].judge_hash, "hb");
    EXPECT_EQ(card.judges[1].name, "b");
}

TEST_F(ScorecardBuildTest, ReadsCriterionAnswersFromTheAcceptedReply) {
    const fs::path dir = run("r/claude", "claude", "m1", {case_of("c1", {trial(1, TrialStatus::Passed)})});
    judge::Judgment made = judgment("q", "h", 0.75, 1);
    made.scores->insert({{"depth", 0.75}, {"tone", 1.0}, {"missing", 0.0}});
    // The last attempt is a transport failure with no reply, so the answers have to come from the
    // validation attempt before it. The first attempt's answer of 1 must not show up.
    made.attempts = {{.kind = judge::AttemptKind::Validation,
                      .response_text = R"({"criteria": [{"name": "depth", "answer": 1}]})"},
                     {.kind = judge::AttemptKind::Validation,
                      .response_text = R"({"criteria": [{"name": "depth", "answer": 2},
                                                        {"name": "depth", "answer": 4, "reasoning": "<i>ok</i>"},
                                                        {"name": "tone", "answer": true, "reasoning": 7}]})"},
                     {.kind = judge::AttemptKind::Transport, .error = "timed out"}};
    judge_trial(dir, "c1", made);

    const ScorecardBuild built = build();
    const std::vector<CriterionRow>& criteria = built.card.cases[0].judgments[0].criteria;
    // The scores decide which criteria exist, in name order, and "overall" is left out. The reply
    // only adds answers and reasoning to them.
    ASSERT_EQ(criteria.size(), 3u);
    EXPECT_EQ(criteria[0].name, "depth");
    // The reply names depth twice, with 2 and then 4, and the later entry wins.
    EXPECT_EQ(criteria[0].answer, 4);
    EXPECT_EQ(criteria[0].reasoning, "<i>ok</i>");
    EXPECT_EQ(criteria[1].name, "missing");
    // A criterion that has a score but no entry in the reply keeps its row with a null answer.
    EXPECT_TRUE(criteria[1].answer.is_null());
    EXPECT_EQ(criteria[2].answer, true);
    // The reasoning was the number 7; anything but text is dropped while the answer beside it is
    // kept.
    EXPECT_EQ(criteria[2].reasoning, std::nullopt);
}

TEST_F(ScorecardBuildTest, TellsTargetsApartByModelAndGatesInOrder) {
    const CheckResult pass{.check_name = "c", .passed = true};
    const CheckResult fail{.check_name = "c", .passed = false};
    run("r/1/claude", "claude", "m1", {case_of("c1", {trial(1, TrialStatus::Passed, {fail})})});
    run("r/2/claude", "claude", std::nullopt, {case_of("c1", {trial(1, TrialStatus::Passed, {fail})})});
    run("r/3/claude", "claude", "m1", {case_of("c3", {trial(1, TrialStatus::Passed, {pass})})});
    // Check c passes in one of three runs, about 0.33 against 0.9, so "rate" misses its threshold.
    // No run has a check x, so "none" observes nothing.
    const MetricsFile metrics{{{"rate", {}, CheckRate{{"c"}, 0.9}}, {"none", {}, CheckRate{{"x"}, 0.5}}}, {}};
    const ScorecardBuild built = build(metrics);
    ASSERT_EQ(built.card.targets.size(), 2u);
    EXPECT_EQ(built.card.targets[0], (TargetEntry{"claude", "m1", 2}));
    EXPECT_EQ(built.card.targets[1], (TargetEntry{"claude", std::nullopt, 1}));
    // Both targets use the agent claude, yet the card names no agent as soon as the targets
    // differ, even by model alone.
    EXPECT_FALSE(built.card.agent);
    EXPECT_TRUE(built.card.metrics[0].mixed_targets);

    const std::string root_text = root().string();
    // Each row lifts the gate reported by the row before, which brings the next one into view:
    // targets, then duplicate cases, then empty metrics. The last row also shows that no_fail does
    // not silence an empty metric.
    const struct {
        GateOverrides overrides;
        std::string gate;
    } rows[] = {
        {{}, "EVAL_SCORECARD_MIXED_TARGETS: runs under '" + root_text +
                 "' measured 2 different targets: claude/m1 (2 run(s)), claude (1 run(s)). Point --root at one "
                 "target, or pass --allow-mixed-targets to fold them."},
        {{.allow_mixed_targets = true},
         "EVAL_SCORECARD_DUPLICATE_CASES: 1 case id(s) are measured by more than one run: c1 (2 runs). Pass "
         "--allow-duplicate-cases to count every occurrence."},
        {{.allow_mixed_targets = true, .allow_duplicate_cases = true, .no_fail = true},
         "EVAL_SCORECARD_EMPTY_METRIC: 1 metric(s) matched no observed result: none. Check the case patterns, check "
         "names and judge names against the artifacts."},
    };
    for (const auto& row : rows) EXPECT_EQ(first_failing_gate(built, root(), row.overrides), row.gate);

    // Works on a copy with the empty metric cleared, since that gate would otherwise hide the ones
    // after it.
    ScorecardBuild without_empty = built;
    without_empty.empty_metrics.clear();
    EXPECT_EQ(first_failing_gate(without_empty, root(), {.allow_mixed_targets = true, .allow_duplicate_cases = true}),
              "EVAL_SCORECARD_BELOW_THRESHOLD: 1 metric(s) did not clear their threshold: rate");
    // The threshold is still missed here, so this shows that mixed judges are reported ahead of
    // it.
    without_empty.card.metrics[0].mixed_judges = true;
    EXPECT_EQ(first_failing_gate(without_empty, root(), {.allow_mixed_targets = true, .allow_duplicate_cases = true}),
              "EVAL_SCORECARD_MIXED_JUDGES: 1 metric(s) fold judgments from more than one judge identity: rate. "
              "Re-judge with one identity, or pass --allow-mixed-judges.");
}

// A case id is used as a folder name below the run directory, and "../x" would lead out of it.
TEST_F(ScorecardBuildTest, RefusesACaseIdThatIsNoPlainFolderName) {
    run("r/claude", "claude", "m1", {case_of("../x", {trial(1, TrialStatus::Passed)})});
    EXPECT_EQ(failure(), "EVAL_ARTIFACTS_CORRUPT: case id '../x' in summary.json is not a plain folder name");
}

}  // namespace
}  // namespace plumewise::agents::evals::scorecard
