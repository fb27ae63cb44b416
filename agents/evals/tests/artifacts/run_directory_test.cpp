/*
 * Checks the JSON files and folders of an evaluation run: trial results, aggregates, the summary,
 * and the listing of trial folders. The tests write through the library into a scratch directory,
 * then read the result back or inspect its text. Reader failures are provoked by splicing bad text
 * into a valid summary, and the whole message is compared, positions included. Other tests cover
 * replacing an existing summary, refusing case ids that would lead elsewhere, and choosing which
 * trial folders count.
 */
#include "plumewise/agents/evals/artifacts/run_directory.hpp"

#include <sys/stat.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plumewise/agents/evals/artifacts/artifact_error.hpp"
#include "plumewise/testing/golden.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::agents::evals::artifacts {
namespace {

namespace fs = std::filesystem;

// Turns a thrown ArtifactError into its text so that it can be compared as a string. "no error"
// stands for a normal return, which lets a table row expect success too. Exceptions of other types
// pass through and fail the test.
template <class Action>
std::string error_of(Action action) {
    try {
        action();
    } catch (const ArtifactError& error) {
        return error.what();
    }
    return "no error";
}

TEST(TrialResultFile, AMinimalResultReadsWithItsDefaultsAndIsWrittenWhole) {
    // Only the number and the status are given, so the fields checked below come from defaults.
    // The golden file then shows what the writer puts out for such a result.
    const TrialResult result = parse_trial_result(R"({"trial_id": 2, "status": "failed"})");
    EXPECT_EQ(result, (TrialResult{.trial_id = 2, .status = TrialStatus::Failed}));
    EXPECT_TRUE(result.check_results.empty());
    EXPECT_EQ(result.tokens, TokenBreakdown{});
    EXPECT_FALSE(result.judge_excluded);
    testing::expect_golden(trial_result_to_json(result), "eval_trial_result_minimal.json");
}

TEST(TrialResultFile, WritesWhatIsNotANumberAsNullAndKeepsChecksRequired) {
    // NaN has no JSON form, so the cost is written as null and comes back as an absent value.
    TrialResult result{.trial_id = 1, .status = TrialStatus::Passed, .cost_usd = std::nan("")};
    result.check_results.push_back({.check_name = "c", .passed = true});
    result.check_results.push_back({.check_name = "judge:j", .passed = true, .required = false, .score = 0.5});
    result.judge_excluded = true;
    const std::string text = trial_result_to_json(result);
    EXPECT_NE(text.find("\"cost_usd\": null"), std::string::npos) << text;
    // The first and last positions agree when the key occurs once, so the check without a score
    // must leave the key out instead of writing null.
    EXPECT_EQ(text.find("\"score\""), text.rfind("\"score\"")) << "only the judge's result has a score";
    EXPECT_TRUE(text.ends_with("\"judge_excluded\": true\n}")) << text;
    TrialResult read = parse_trial_result(text);
    EXPECT_FALSE(read.cost_usd) << "null reads as no cost";
    read.cost_usd = result.cost_usd;
    EXPECT_EQ(read.check_results, result.check_results);

    const CheckResult without_required =
        parse_trial_result(R"({"trial_id":1,"status":"passed","check_results":[{"check_name":"c","passed":false}]})")
            .check_results.at(0);
    // A check stored without the key counts as required, so leaving it out cannot weaken a result.
    EXPECT_TRUE(without_required.required);
    EXPECT_FALSE(without_required.score);

    // Infinity is treated like NaN: the rate becomes null. The aggregate has no scores, and that
    // key is then left out altogether.
    CaseTrialsResult aggregate{.id = "c", .pass_rate = std::numeric_limits<double>::infinity()};
    testing::ScratchDir dir;
    write_aggregated_json(dir.path(), "c", aggregate);
    const std::string written = testing::read_file(dir.path() / "c" / "aggregated.json");
    EXPECT_NE(written.find("\"pass_rate\": null"), std::string::npos) << written;
    EXPECT_EQ(written.find("\"scores\""), std::string::npos) << written;
}

// One passed case with one passed trial, and totals that agree with it. Several tests change a
// single field of this value, and the table below relies on the layout it is written in.
SummaryResult small_summary() {
    return {.suite_pass = true, .agent = "claude", .total_cases = 1, .passed = 1, .run_dir = "/runs/claude",
            .skill_project_root = "/project",
            .cases = {{.id = "a", .status = TrialStatus::Passed, .trials = {{.trial_id = 1, .status = TrialStatus::Passed}}}}};
}

TEST(SummaryFile, ReadsStrictlyAndNamesWhereItFailed) {
    testing::ScratchDir dir;
    write_summary_json(dir.path(), small_summary());
    EXPECT_EQ(read_summary_json(dir.path()), small_summary());
    const std::string good = testing::read_file(dir.path() / "summary.json");

    struct Case {
        std::string text;
        std::string expected;
    };
    const std::string json_error = "EVAL_ARTIFACTS_CORRUPT: JSON error: ";
    const std::vector<Case> cases = {
        {"{\"newer\": 1, " + good.substr(1), "no error"},
        {"{\n  \"suite_pass\": true,\n  \"total_cases\": 0, \"passed\": 0, \"failed\": 0,\n  \"run_dir\": \"r\", "
         "\"skill_project_root\": \"p\", \"cases\": []\n}",
         json_error + "missing field `agent` at line 5 column 1"},
        {"{\"agent\": \"x\", " + good.substr(1), json_error + "duplicate field `agent` at line 4 column 9"},
        {"{\"failed\": -1, " + good.substr(1).replace(good.find("\"failed\": 0,") - 1, 13, ""),
         json_error + "invalid value: integer `-1`, expected an unsigned 64-bit integer at line 1 column 13"},
        {std::string(good).replace(good.find("\"passed\",\n      \"command"), 8, "\"skip\""),
         json_error + "unknown variant `skip`, expected one of `passed`, `failed`, `error`, `skipped` at line 19 "
                      "column 22"},
        {"{}\n x", json_error + "syntax error while parsing value - invalid literal; last read: '{}<U+000A> x'; "
                                 "expected end of input at line 2 column 2"},
    };
    for (const Case& c : cases) {
        testing::ScratchDir run;
        run.write("summary.json", c.text);
        EXPECT_EQ(error_of([&] { read_summary_json(run.path()); }), c.expected) << c.text;
    }
    EXPECT_EQ(error_of([&] { read_summary_json(dir.path() / "none"); }),
              "EVAL_ARTIFACTS_CORRUPT: IO error: No such file or directory");
    testing::ScratchDir bad;
    // The byte 0xff cannot occur in UTF-8, and this is reported as an IO error, not as a JSON
    // error.
    bad.write("summary.json", "{\"agent\": \"\xff\"}");
    EXPECT_EQ(error_of([&] { read_summary_json(bad.path()); }),
              "EVAL_ARTIFACTS_CORRUPT: IO error: stream did not contain valid UTF-8");
}

TEST(SummaryFile, NumbersThatAreNotFiniteReadBackAsAbsent) {
    // NaN never equals itself, so the summaries cannot be compared as wholes after the round trip;
    // the two fields are checked one by one.
    SummaryResult summary = small_summary();
    summary.judge_cost_usd = std::nan("");
    summary.cases[0].trials[0].check_results.push_back(
        {.check_name = "judge:j", .passed = false, .required = false, .score = std::nan("")});
    testing::ScratchDir dir;
    write_summary_json(dir.path(), summary);
    const std::string text = testing::read_file(dir.path() / "summary.json");
    EXPECT_NE(text.find("\"judge_cost_usd\": null"), std::string::npos) << text;
    EXPECT_NE(text.find("\"score\": null"), std::string::npos) << text;
    const SummaryResult read = read_summary_json(dir.path());
    EXPECT_FALSE(read.judge_cost_usd);
    EXPECT_FALSE(read.cases[0].trials[0].check_results[0].score);
}

TEST(SummaryFile, IsReplacedWholeKeepingItsModeAndNeverWrittenThroughAFile) {
    testing::ScratchDir dir;
    write_summary_json(dir.path(), small_summary());
    // The mode is changed between the two writes, so finding 0640 afterwards shows that the second
    // write carried over the old file's permissions.
    fs::permissions(dir.path() / "summary.json", fs::perms(0640));
    SummaryResult second = small_summary();
    second.agent = "codex";
    write_summary_json(dir.path(), second);
    EXPECT_EQ(read_summary_json(dir.path()).agent, "codex");
    EXPECT_EQ(fs::status(dir.path() / "summary.json").permissions(), fs::perms(0640));
    // Listing the folder shows that replacing the file leaves no temporary file beside it.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"summary.json"});

    // The target folder is a plain file here: the write must fail and leave that file's content as
    // it was.
    const fs::path file = dir.write("agent", "not a folder");
    EXPECT_EQ(error_of([&] { write_summary_json(file, second); }), "EVAL_ARTIFACTS_CORRUPT: IO error: Not a directory");
    EXPECT_EQ(testing::read_file(file), "not a folder");

    SummaryResult bad_path = small_summary();
    bad_path.run_dir = "/runs/\xff";
    EXPECT_EQ(error_of([&] { write_summary_json(dir.path(), bad_path); }),
              "EVAL_ARTIFACTS_CORRUPT: JSON error: path contains invalid UTF-8 characters");
    // The write with the invalid path failed before touching the stored file, so the summary from
    // the second write is still there.
    EXPECT_EQ(read_summary_json(dir.path()).agent, "codex");
}

TEST(CaseFolders, OnlyPlainFolderNamesAreJoined) {
    testing::ScratchDir dir;
    const fs::path agent = dir.path() / "claude";
    fs::create_directory(agent);
    // These ids would climb out of the agent folder, name the folder itself, or add a level. The
    // backslash is refused even where it is an ordinary character in a file name.
    for (const std::string id : {"../x", "..", ".", "", "a/b", "a\\b"}) {
        EXPECT_EQ(error_of([&] { write_aggregated_json(agent, id, {.id = id}); }),
                  "EVAL_ARTIFACTS_CORRUPT: case id '" + id + "' in summary.json is not a plain folder name");
    }
    // This is where "../x" would have landed, one level above the agent folder.
    EXPECT_FALSE(fs::exists(dir.path() / "x"));
    // The parent folder does not exist yet, so the writer has to create both levels. A colon is
    // allowed in an id.
    write_aggregated_json(agent / "deeper", "a:b", {.id = "a:b"});
    EXPECT_TRUE(fs::is_regular_file(agent / "deeper" / "a:b" / "aggregated.json"));
    EXPECT_EQ(case_dir(agent, "a:b"), agent / "a:b");
}

TEST(TrialFolders, ListsCompleteTrialsByNumber) {
    testing::ScratchDir dir;
    // The numbers must fit 32 unsigned bits: 4294967295 is the largest and is listed, while
    // 4294967296 is passed over. "+7" reads as 7. Names without a number or with another prefix
    // are skipped.
    for (const std::string name : {"trial-10", "trial-2", "trial-1", "trial-+7", "trial-x", "trial-4294967296",
                                   "trial-4294967295", "trial-", "other-1"}) {
        dir.write(name + "/result.json", "{}");
    }
    // Neither of these counts as complete: trial-3 has no result.json, and in trial-5 a folder
    // stands in its place.
    fs::create_directories(dir.path() / "trial-3");
    fs::create_directories(dir.path() / "trial-5" / "result.json");
    std::vector<std::string> listed;
    for (const auto& [number, folder] : load_trial_results(dir.path()))
        listed.push_back(std::to_string(number) + "=" + folder.filename().string());
    // The order is numeric, so trial-10 comes after trial 7; sorting by name would put it before
    // trial-2.
    EXPECT_EQ(listed, (std::vector<std::string>{"1=trial-1", "2=trial-2", "7=trial-+7", "10=trial-10",
                                                "4294967295=trial-4294967295"}));
    // A case folder that does not exist simply has no trials, but a path that exists and is not a
    // folder is an error whose detail starts with the path.
    EXPECT_TRUE(load_trial_results(dir.path() / "missing").empty());
    const fs::path file = dir.write("plain", "x");
    try {
        load_trial_results(file);
        ADD_FAILURE() << "a file was listed as a case folder";
    } catch (const ArtifactError& error) {
        EXPECT_EQ(error.kind(), ArtifactError::Kind::Io);
        EXPECT_TRUE(error.detail().starts_with(file.string() + ": ")) << error.detail();
    }
}

// The same second argument is placed differently for each kind: as the run name in one message, as
// the field name in the other. The exhausted directory has its own code, while a missing field
// shares the one for corrupt artifacts.
TEST(ArtifactErrors, DisplayTheirVariants) {
    EXPECT_STREQ(ArtifactError(ArtifactError::Kind::RunDirExhausted, "2026-03-01T09-05-00Z").what(),
                 "EVAL_RUN_DIR_EXHAUSTED: no free run directory for '2026-03-01T09-05-00Z' after 999 suffix attempts");
    EXPECT_STREQ(ArtifactError(ArtifactError::Kind::MissingField, "agent").what(),
                 "EVAL_ARTIFACTS_CORRUPT: Missing required field: agent");
}

}  // namespace
}  // namespace plumewise::agents::evals::artifacts
