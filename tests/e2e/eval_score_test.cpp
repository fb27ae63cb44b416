/*
 * Runs a scripted claude agent through eval run, changes what the run left on disk, then checks
 * what eval score makes of it. The order is the same throughout: the scenario, suite and checks
 * must be in place before the run, and files are deleted, renamed or rewritten between run and
 * score. The expectations look at the exit code, stdout, stderr and the JSON document, so they pin
 * both the new verdict and whether it came from fresh evidence or from a recorded result. The
 * fixture's project is shared by the run and the scoring within a test.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "eval_project.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;

// googletest builds a new fixture object for each test, so a scenario or suite set in one test
// does not reach the next.
class EvalScoreTest : public ::testing::Test {
protected:
    // The default scenario reads its whole input and then gives the success output. Tests that
    // need another behaviour set the claude scenario again before they start a run.
    EvalScoreTest() { project_.agents().scenario("claude", "stdin all\n" + kClaudeSuccess); }

    /// The agent folder of a finished claude run of `cases`.
    std::string run(const std::string& cases, const std::string& lines = "checks = \"checks.toml\"\n",
                    const std::vector<std::string>& extra = {}) {
        project_.suite(cases, lines);
        // The checks file is emptied on each call, so a test that needs real checks has to write
        // checks.toml and start the run itself, as the working-folder test does.
        project_.write("checks.toml", "");
        // --no-fail lets runs with failed or unmeasured cases exit 0 as well, so the expectation
        // below holds for them and the test can judge the re-score alone.
        std::vector<std::string> args = {"eval", "run", "--agent", "claude", "--no-isolation", "--output-dir", "out",
                                         "--no-fail"};
        args.insert(args.end(), extra.begin(), extra.end());
        const auto result = project_.run(args);
        EXPECT_EQ(result.exit_code, 0) << result.err;
        return (project_.only_run() / "claude").string();
    }
    // Does not add --no-fail, so a failed suite shows in the exit code unless the test passes that
    // flag in extra.
    testing::ProgramResult score(const std::string& run_dir, std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"eval", "score", "--run-dir", run_dir};
        args.insert(args.end(), extra.begin(), extra.end());
        return project_.run(args);
    }
    EvalProject project_{{"claude"}};
};

TEST_F(EvalScoreTest, ReScoresAGoodRun) {
    const std::string run_dir = run("c1,x,false,\n");
    const auto result = score(run_dir);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "Re-scoring complete\n\n  result: PASSED\n  cases: 1/1 passed\n");
}

TEST_F(EvalScoreTest, RefusesRunsItCannotReScore) {
    const auto missing = score("nowhere");
    EXPECT_EQ(missing.exit_code, 2);
    EXPECT_EQ(last_line(missing.err), "Error: Configuration error: EVAL_ARTIFACTS_CORRUPT: Run directory does not exist: nowhere");

    // Empty suite lines leave out the checks setting. The run itself still succeeds, but its
    // summary.json has no checks_path, which re-scoring needs.
    const std::string run_dir = run("c1,x,false,\n", "");
    const auto unchecked = score(run_dir);
    EXPECT_EQ(unchecked.exit_code, 2);
    EXPECT_EQ(last_line(unchecked.err),
              "Error: Configuration error: EVAL_ARTIFACTS_CORRUPT: summary.json lacks checks_path - cannot re-score");
}

TEST_F(EvalScoreTest, ScoresTrialFoldersInNumberOrderAndIgnoresOthers) {
    const std::string run_dir = run("c1,x,false,\n", "checks = \"checks.toml\"\n", {"--trials", "3"});
    const fs::path case_dir = fs::path(run_dir) / "c1";
    // Trial 10 tells number order from text order: sorted as text the folders would come out as 1,
    // 10, 2.
    fs::rename(case_dir / "trial-3", case_dir / "trial-10");
    // Two entries that must be skipped for different reasons: trial-x is a folder without a
    // number, and trial-5 has a number but is a plain file.
    fs::create_directory(case_dir / "trial-x");
    std::ofstream(case_dir / "trial-5") << "not a folder";
    fs::remove(case_dir / "trial-2/result.json");  // scored from its trace alone
    const auto result = score(run_dir, {"--json"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    const auto trials = nlohmann::json::parse(result.out)["cases"][0]["trials"];
    std::vector<int> ids;
    for (const auto& trial : trials) ids.push_back(trial["trial_id"]);
    // The run made three trials, so the id 10 can come only from the renamed folder.
    EXPECT_EQ(ids, (std::vector<int>{1, 2, 10}));
    // Index 1 is trial 2, the one whose result.json was removed above.
    EXPECT_EQ(trials[1]["status"], "passed");
}

TEST_F(EvalScoreTest, CasesWithoutAMeasurementFailEvenWithNoFail) {
    // An agent that exits 3 without printing anything leaves nothing to measure. The scenario has
    // to be replaced before run, which starts the agent.
    project_.agents().scenario("claude", "stdin all\nexit 3\n");
    const std::string run_dir = run("c1,x,false,\nc2,x,false,\n");
    // The first element spells out its type because the list's element type is deduced from it;
    // the braces around --no-fail alone would not give one.
    for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"--no-fail"}}) {
        const auto result = score(run_dir, extra);
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_NE(result.out.find("  unscored: 2 case(s) produced no measurement\n"), std::string::npos) << result.out;
        // Both cases are left out of the score, not counted as failures, so the total reads 0/0
        // and not 0/2.
        EXPECT_EQ(last_line(result.err),
                  "Error: Configuration error: EVAL_CASES_UNMEASURED: 2 of 2 case(s) produced no measurement and were "
                  "excluded from the score: c1, c2. Re-run them; the reported 0/0 covers only the rest.");
    }
}

TEST_F(EvalScoreTest, ACaseWhoseFolderIsGoneCountsAsRecorded) {
    // The stand-in never uses the skill the case expects, so the case failed.
    const std::string run_dir = run("c1,x,true,\n");
    // Removes the case's folder but leaves the rest of the run, so the recorded outcome is all
    // there is to go by.
    fs::remove_all(fs::path(run_dir) / "c1");
    const auto result = score(run_dir);
    EXPECT_EQ(result.exit_code, 2);
    // At the left margin, as the other warning of this command.
    EXPECT_NE(("\n" + result.err).find("\nwarning: case 'c1' has no folder under " + run_dir + "; kept as recorded (failed)\n"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.out.find("  result: FAILED\n  cases: 0/1 passed\n"), std::string::npos) << result.out;
    EXPECT_EQ(last_line(result.err), "Error: Configuration error: Eval suite failed: 0/1 cases passed after re-scoring");
}

TEST_F(EvalScoreTest, WorkingFolderChecksStandWhereTheTrialsFolderIsGone) {
    project_.write("SKILL.md", "---\nname: deploy\ndescription: d\n---\n");
    project_.suite("c1,x,false,\nc2,x,false,\nc3,x,false,\n", "checks = \"checks.toml\"\n");
    project_.write("checks.toml", "[[check]]\nname = \"file_exists\"\npath = \"greeting.txt\"\n");
    // The agent writes greeting.txt into its current folder: a scratch folder in an isolated run,
    // the project itself with --no-isolation. The rest of the test turns on this difference.
    project_.agents().scenario("claude", "stdin all\nwrite greeting.txt hi\n" + kClaudeSuccess);
    const auto isolated = project_.run({"eval", "run", "--agent", "claude", "--output-dir", "eval-runs"});
    ASSERT_EQ(isolated.exit_code, 0) << isolated.err;
    EXPECT_NE(isolated.out.find("Eval run complete for agent 'claude': 3/3 passed\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(project_.root() / "greeting.txt")) << "the trials wrote into their scratch folders";
    const auto rescored = score((project_.only_run("eval-runs") / "claude").string());
    EXPECT_EQ(rescored.exit_code, 0) << rescored.err;
    EXPECT_EQ(rescored.out, "Re-scoring complete\n\n  result: PASSED\n  cases: 3/3 passed\n");
    // Three cases with one trial and one file check each give the count of 3.
    EXPECT_EQ(rescored.err, "warning: kept the recorded result of 3 working-folder check(s) whose trial workspace is gone\n");

    // A check added since has no recorded result to stand for it, and nothing left to look at.
    project_.write("checks.toml", "[[check]]\nname = \"file_exists\"\npath = \"greeting.txt\"\n"
                                  "[[check]]\nname = \"file_exists\"\npath = \"other.txt\"\n");
    // The exit code stays 0 although the second check could not be decided: an unobservable check
    // does not fail its case.
    const auto added = score((project_.only_run("eval-runs") / "claude").string(), {"--json"});
    EXPECT_EQ(added.exit_code, 0) << added.err;
    const auto added_checks = nlohmann::json::parse(added.out)["cases"][0]["trials"][0]["check_results"];
    EXPECT_EQ(added_checks[0]["passed"], true);
    EXPECT_EQ(added_checks[1]["not_observable"]["reason"],
              "the trial's working folder is gone and no result was recorded for this check");
    // Goes back to the single check, so that the next run is decided by greeting.txt alone.
    project_.write("checks.toml", "[[check]]\nname = \"file_exists\"\npath = \"greeting.txt\"\n");

    // In place, the trial's folder is the project: a file deleted since fails the case.
    const auto in_place =
        project_.run({"eval", "run", "--agent", "claude", "--no-isolation", "--output-dir", "out", "--case", "c1"});
    ASSERT_EQ(in_place.exit_code, 0) << in_place.err;
    // The file is deleted after the run has passed, so a verdict copied from the record would
    // still say passed.
    fs::remove(project_.root() / "greeting.txt");
    const auto deleted = score((project_.only_run() / "claude").string());
    EXPECT_EQ(deleted.exit_code, 2);
    EXPECT_EQ(deleted.out, "Re-scoring complete\n\n  result: FAILED\n  cases: 0/1 passed\n");
    // The project folder still exists, so the check is decided anew and no recorded result is
    // kept.
    EXPECT_EQ(deleted.err.find("warning: kept"), std::string::npos) << deleted.err;

    // A failed isolated trial's kept workspace is where its checks are decided again.
    project_.suite("c1,x,true,\n", "checks = \"checks.toml\"\n");
    ASSERT_EQ(project_.run({"eval", "run", "--agent", "claude", "--output-dir", "kept"}).exit_code, 2);
    const fs::path run_dir = project_.only_run("kept") / "claude";
    // The file check passed during the run, so the message expected below can appear only if the
    // kept workspace is looked at again.
    fs::remove(run_dir / "workspaces/workspace-c1/greeting.txt");
    const auto kept = score(run_dir.string(), {"--json", "--no-fail"});
    EXPECT_EQ(kept.exit_code, 0) << kept.err;
    EXPECT_EQ(kept.err.find("warning: kept"), std::string::npos) << kept.err;
    const auto checks = nlohmann::json::parse(kept.out)["cases"][0]["trials"][0]["check_results"];
    EXPECT_EQ(checks[0]["message"], "File 'greeting.txt' does not exist") << checks.dump(2);
}

TEST_F(EvalScoreTest, SkillChecksOfAKeptWorkspaceMatchThePathTheTrialSaw) {
    // Both cases get the same agent behaviour, one read of the skill. It satisfies the case that
    // expects the skill and fails the one that does not, hence 1/2 passed further down.
    project_.skill_suite("reads,Deploy,true,\nunwanted,Deploy,false,\n");
    // The agent reads its skill by the absolute path it sees in its scratch workspace.
    project_.agents().scenario(
        "claude", "stdin all\n" +
                      std::string(R"(sh printf '{"type":"assistant","message":{"model":"m","content":[{"type":"tool_use","id":"t1","name":"Read","input":{"file_path":"%s/.claude/skills/deploy/SKILL.md"}}]}}\n' "$PWD")") +
                      "\n" + kClaudeSuccess);
    const auto ran = project_.run({"eval", "run", "--agent", "claude", "--output-dir", "eval-runs"});
    ASSERT_EQ(ran.exit_code, 2) << ran.err;
    const fs::path run_dir = project_.only_run("eval-runs") / "claude";
    const fs::path result_path = run_dir / "unwanted/trial-1/result.json";
    auto recorded = nlohmann::json::parse(testing::read_file(result_path));
    const std::string seen = recorded["skill_path"];
    // The message names the skill where the failed trial's workspace is kept: the place it ran in is gone.
    const std::string kept_skill = recorded["retained_workspace"].get<std::string>() + "/.claude/skills/deploy";
    EXPECT_EQ(recorded["check_results"][0]["message"], "Skill invocation '" + kept_skill + "' found but was not expected");
    EXPECT_TRUE(fs::is_directory(project_.root() / kept_skill)) << kept_skill;
    EXPECT_EQ(seen, recorded["work_dir"].get<std::string>() + "/.claude/skills/deploy") << "the path the trial saw";
    EXPECT_TRUE(fs::equivalent(project_.root() / recorded["retained_workspace"].get<std::string>(),
                               run_dir / "workspaces/workspace-unwanted"));
    EXPECT_FALSE(fs::exists(seen)) << "the scratch folder moved";

    const auto rescored = score(run_dir.string());
    EXPECT_EQ(rescored.exit_code, 2);
    EXPECT_EQ(rescored.out, "Re-scoring complete\n\n  result: FAILED\n  cases: 1/2 passed\n");
    const auto rescored_json = score(run_dir.string(), {"--json", "--no-fail"});
    EXPECT_EQ(nlohmann::json::parse(rescored_json.out)["cases"][1]["trials"][0]["check_results"][0]["message"],
              "Skill invocation '" + (run_dir / "workspaces/workspace-unwanted/.claude/skills/deploy").string() +
                  "' found but was not expected")
        << "the re-score names the skill where the workspace is kept, as the run did";
    // Compares the whole of stderr, which also shows that no warning about kept results was
    // printed.
    EXPECT_EQ(rescored.err, "Error: Configuration error: Eval suite failed: 1/2 cases passed after re-scoring\n");

    // A run recorded before: the skill folder where the workspace was kept, which its trace never
    // names; its skill checks stand as recorded.
    recorded["skill_path"] = (run_dir / "workspaces/workspace-unwanted/.claude/skills/deploy").string();
    // Without these two fields the file no longer tells where the trial ran or where its workspace
    // went, and the skill_path set above does not match the trace.
    recorded.erase("work_dir");
    recorded.erase("retained_workspace");
    std::ofstream(result_path) << recorded.dump(2);
    const auto older = score(run_dir.string(), {"--json"});
    EXPECT_EQ(older.exit_code, 2);
    EXPECT_EQ(nlohmann::json::parse(older.out)["cases"][1]["trials"][0]["check_results"], recorded["check_results"]);
    // The count is 1 because only the unwanted trial's record was rewritten. The failure line
    // follows the warning, so only the start is compared.
    EXPECT_TRUE(older.err.starts_with("warning: kept the recorded result of 1 skill check(s) whose run recorded the "
                                      "kept workspace's skill folder, not the one its trace names\n"))
        << older.err;
}

}  // namespace
}  // namespace plumewise::e2e
