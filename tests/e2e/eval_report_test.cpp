/*
 * Runs the built program's `eval report` command on hand-written run folders and checks its exit
 * code, stdout and stderr. Each test writes a summary.json through the fixture, passes the
 * folder's name as `--run-dir`, and compares the output with a golden file or an exact string. The
 * folders must be written before the command that reads them, and later commands in the same test
 * reuse them by name. Successful reports exit with 0, refused ones with 2.
 */
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "plumewise/testing/golden.hpp"
#include "plumewise_run.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;

// The cases are uneven on purpose: c1 has both token counts (10 and 5), while c2 has only output
// tokens (7). `newer_key` is an extra key that must not stop the report. Both golden files depend
// on this text, so changing it means updating them too.
const std::string kTwoCases =
    R"({"suite_pass": false, "agent": "claude", "model": "m1", "total_cases": 2, "passed": 1, "failed": 1,
        "run_dir": "/runs/claude", "skill_project_root": "/project", "newer_key": {"x": 1},
        "cases": [{"id": "c1", "status": "passed", "input_tokens": 10, "output_tokens": 5},
                  {"id": "c2", "status": "failed", "output_tokens": 7}]})";

class EvalReportTest : public ::testing::Test {
protected:
    /// An agent folder under the home holding `summary` as its summary.json (none when empty).
    std::string run_dir(const std::string& name, const std::string& summary) {
        const fs::path dir = home_.home() / name;
        fs::create_directories(dir);
        // The temporary stream closes at the end of this statement, so the file is complete on
        // disk before the program starts.
        if (!summary.empty()) std::ofstream(dir / "summary.json") << summary;
        // Returns the bare name, not the full path, because the expected outputs repeat the
        // `--run-dir` value exactly as given.
        return name;
    }
    testing::ProgramResult report(std::vector<std::string> args) {
        args.insert(args.begin(), {"eval", "report"});
        return run_plumewise(home_, args);
    }
    // GoogleTest builds a new fixture for each test, so run folders do not carry over and each
    // test writes its own.
    testing::ScratchHome home_;
};

TEST_F(EvalReportTest, PrintsARunAsATable) {
    const testing::ProgramResult result = report({"--run-dir", run_dir("claude", kTwoCases)});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    testing::expect_golden(result.out, "eval_report_table.txt");

    // Unknown format words print the table too.
    for (const char* word : {"yaml", "html"}) {
        EXPECT_EQ(report({"--run-dir", "claude", "--format", word}).out, result.out) << word;
    }

    std::string without_model = kTwoCases;
    // The 15 characters are the whole `"model": "m1", ` entry with its comma and trailing space,
    // which leaves valid JSON. If the entry in kTwoCases is reworded, `find` returns npos and
    // `replace` throws.
    without_model.replace(without_model.find("\"model\": \"m1\", "), 15, "");
    const testing::ProgramResult plain = report({"--run-dir", run_dir("plain", without_model)});
    EXPECT_EQ(plain.exit_code, 0) << plain.err;
    EXPECT_EQ(plain.out.find("model"), std::string::npos) << plain.out;
    // The summary still says `/runs/claude`, so this shows that the printed run_dir comes from the
    // argument.
    EXPECT_NE(plain.out.find("  run_dir: plain\n  agent: claude\n  result: FAILED\n"), std::string::npos) << plain.out;

    // No cases at all is refused below, but a listed case is reported whatever the count says.
    const testing::ProgramResult zero_count = report(
        {"--run-dir", run_dir("zero", R"({"suite_pass": true, "agent": "a", "total_cases": 0, "passed": 0, "failed": 0,
            "run_dir": "r", "skill_project_root": "p", "cases": [{"id": "only", "status": "skipped"}]})")});
    EXPECT_EQ(zero_count.exit_code, 0) << zero_count.err;
    // The 0/0 comes from the stored counts, while the list below it comes from `cases`.
    EXPECT_EQ(zero_count.out,
              "Eval Report\n  run_dir: zero\n  agent: a\n  result: PASSED\n  cases: 0/0 passed\n\nCase Results:\n"
              "  [skipped] only\n");
}

TEST_F(EvalReportTest, PrintsTheSummaryAsJsonWithEveryWrittenKey) {
    run_dir("claude", kTwoCases);
    // Both spellings must produce the same golden output.
    for (const std::vector<std::string>& selector : std::vector<std::vector<std::string>>{{"--json"}, {"--format", "json"}}) {
        std::vector<std::string> args = {"--run-dir", "claude"};
        args.insert(args.end(), selector.begin(), selector.end());
        const testing::ProgramResult result = report(args);
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(result.err, "");
        testing::expect_golden(result.out, "eval_report.json");
    }
}

TEST_F(EvalReportTest, RefusesWhatItCannotReportAsConfigurationErrors) {
    // The folder exists but has no summary.json, which gives a different error from a folder that
    // does not exist.
    run_dir("empty", "");
    run_dir("z", R"({"suite_pass": true, "agent": "a", "total_cases": 0, "passed": 0, "failed": 0,
                     "run_dir": "r", "skill_project_root": "p", "cases": []})");
    run_dir("twice", "{\"agent\": \"a\",\n \"agent\": \"b\"}");
    run_dir("claude", kTwoCases);
    const std::string config = "Error: Configuration error: ";
    struct Refusal {
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<Refusal> refusals = {
        {{"--run-dir", "nope"}, config + "EVAL_ARTIFACTS_CORRUPT: Run directory does not exist: nope\n"},
        {{"--run-dir", "empty"},
         config + "EVAL_ARTIFACTS_CORRUPT: Failed to read summary.json: EVAL_ARTIFACTS_CORRUPT: IO error: No such file "
                  "or directory\n"},
        {{"--run-dir", "z"},
         config + "EVAL_EMPTY_SUITE: summary.json in 'z' contains zero cases \u2014 nothing to report\n"},
        {{"--run-dir", "twice"},
         config + "EVAL_ARTIFACTS_CORRUPT: Failed to read summary.json: EVAL_ARTIFACTS_CORRUPT: JSON error: duplicate "
                  "field `agent` at line 2 column 8\n"},
        // The format is decided first, even for a folder that does not exist.
        {{"--run-dir", "nope", "--format", "grid"},
         config + "Eval commands support only --format table or json (grid/xml are not implemented for eval output). "
                  "Use --format json for machine-readable output.\n"},
    };
    for (const Refusal& refusal : refusals) {
        const testing::ProgramResult result = report(refusal.args);
        // `args[1]` is the folder name and labels a failure, so every row needs at least two
        // arguments.
        EXPECT_EQ(result.exit_code, 2) << refusal.args[1];
        EXPECT_EQ(result.out, "") << refusal.args[1];
        EXPECT_EQ(result.err, refusal.err) << refusal.args[1];
    }

    // The folder is a valid one, leaving the two selectors as the only reason to refuse.
    const testing::ProgramResult both = report({"--run-dir", "claude", "--json", "--format", "json"});
    EXPECT_EQ(both.exit_code, 2);
    const std::string message = "Configuration error: --json and --format cannot be used together; use one output selector";
    EXPECT_EQ(both.err, "Error: " + message + "\n");
    // With `--json` the error is also written to stdout as an object, without the `Error: `
    // prefix. Comparing parsed values ignores spacing and key order.
    EXPECT_EQ(nlohmann::json::parse(both.out),
              (nlohmann::json{{"error", {{"message", message}}}, {"success", false}}));

    const testing::ProgramResult missing_json = report({"--run-dir", "nope", "--json"});
    EXPECT_EQ(missing_json.exit_code, 2);
    EXPECT_EQ(nlohmann::json::parse(missing_json.out)["error"]["message"],
              "Configuration error: EVAL_ARTIFACTS_CORRUPT: Run directory does not exist: nope");
}

}  // namespace
}  // namespace plumewise::e2e
