#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "plumewise/testing/golden.hpp"
#include "plumewise_run.hpp"
#include "scorecard_runs.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;

const std::string kConfig = "Error: Configuration error: ";
const std::string kTriggerAndTools = R"([[metric]]
name = "trigger"
kind = "check_rate"
checks = ["skill_invoked"]
min_rate = 0.5

[[metric]]
name = "tools"
kind = "tool_calls_p95"
max = 4
)";
const std::string kQuality = R"(
[[metric]]
name = "quality"
kind = "judge_score"
judges = ["quality"]
min_score = 0.7
)";

class EvalScorecardTest : public ::testing::Test {
protected:
    EvalScorecardTest() { write_text(home_.home() / "m.toml", kTriggerAndTools); }

    testing::ProgramResult scorecard(std::vector<std::string> args) {
        args.insert(args.begin(), {"eval", "scorecard"});
        return run_plumewise(home_, args);
    }
    testing::ProgramResult over_runs(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"--root", "runs", "--metrics", "m.toml"};
        args.insert(args.end(), extra.begin(), extra.end());
        return scorecard(args);
    }
    fs::path runs() const { return home_.home() / "runs"; }

    testing::ScratchHome home_;
};

TEST_F(EvalScorecardTest, PrintsTheTableThenFailsTheThresholdGate) {
    write_claude_run(runs());
    const testing::ProgramResult result = over_runs();
    testing::expect_golden(result.out, "eval_scorecard_table.txt");
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err, kConfig + "EVAL_SCORECARD_BELOW_THRESHOLD: 1 metric(s) did not clear their threshold: tools\n");

    const testing::ProgramResult no_fail = over_runs({"--no-fail"});
    EXPECT_EQ(no_fail.exit_code, 0) << no_fail.err;
    EXPECT_EQ(no_fail.err, "");
    EXPECT_EQ(no_fail.out, result.out);
    // A format word eval output does not know is no format.
    EXPECT_EQ(over_runs({"--no-fail", "--format", "yaml"}).out, result.out);
}

TEST_F(EvalScorecardTest, PrintsTheDocumentAsJson) {
    write_claude_run(runs());
    const testing::ProgramResult result = over_runs({"--json", "--no-fail"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out.substr(0, result.out.find('\n', 2) + 1), "{\n  \"schema\": \"plumewise.scorecard/1\",\n");
    testing::expect_golden(masked_versions(result.out), "eval_scorecard.json");
    const nlohmann::json document = nlohmann::json::parse(result.out);
    EXPECT_EQ(document["runs"][0]["started_at"], "2026-03-01T09:05:00Z");

    // A failing gate keeps the document on stdout.
    const testing::ProgramResult gated = over_runs({"--json"});
    EXPECT_EQ(gated.exit_code, 2);
    EXPECT_EQ(gated.out, result.out.substr(0, result.out.find("generated_at")) +
                             gated.out.substr(gated.out.find("generated_at")));
}

TEST_F(EvalScorecardTest, FoldsJudgmentsAndCosts) {
    write_quality_judgments(write_claude_run(runs(), "c2", "0.25"));
    write_text(home_.home() / "m.toml", kTriggerAndTools + kQuality);
    const testing::ProgramResult result = over_runs({"--no-fail"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    for (const char* line : {
             "\n  quality                         0.75   (1/1 observed, 1 case(s))   >= 0.70 -> PASS\n",
             "\n  judge: quality (aaaaaaaaaaaa) \u2014 judge-model @ 127.0.0.1:9\n",
             "\n  judge tokens: 30 in / 12 out (42 total), 0 error(s), 0 excluded trial(s)\n",
             "\n  cost: $0.25 vendor-reported over 1 trial(s) (1 reported none)\n",
         }) {
        EXPECT_NE(result.out.find(line), std::string::npos) << line << result.out;
    }
    const nlohmann::json document = nlohmann::json::parse(over_runs({"--json", "--no-fail"}).out);
    EXPECT_EQ(document["cases"][0]["judgments"][0]["criteria"],
              nlohmann::json::parse(R"([{"name": "depth", "score": 0.75, "answer": 4, "reasoning": "<i>ok</i>"}])"));
    EXPECT_EQ(document["totals"]["cost_usd"], 0.25);
}

TEST_F(EvalScorecardTest, RefusesOptionsAndRootsItCannotUse) {
    write_text(home_.home() / "e" / "notes.txt", "no run here");
    write_claude_run(home_.home() / "elsewhere");
    fs::create_symlink(home_.home() / "elsewhere", home_.home() / "e" / "link");
    write_text(home_.home() / "bad.toml", "title = 1\n" + kTriggerAndTools);
    const std::string no_root = "EVAL_SCORECARD_NO_ROOT: --root is required unless --from names scorecards to render";
    const struct {
        std::vector<std::string> args;
        std::string err;
    } rows[] = {
        {{"--format", "html", "--json"},
         "Error: --format html and --json ask for two different documents. Pick one."},
        {{"--output", "x.html"},
         "Error: --output x.html only applies to --format html;                  table and json output go to stdout."},
        {{"--metrics", "m.toml"}, no_root},
        {{"--format", "html"}, no_root},
        {{"--root", "runs"}, "EVAL_SCORECARD_NO_METRICS: --metrics is required unless --from names scorecards to render"},
        {{"--root", "nope", "--metrics", "m.toml"}, "EVAL_SCORECARD_NO_RUNS: root directory does not exist: nope"},
        {{"--root", "e", "--metrics", "m.toml"}, "EVAL_SCORECARD_NO_RUNS: no summary.json found under 'e'"},
        {{"--root", "nope", "--metrics", "m.toml", "--format", "grid"},
         "Eval commands support only --format table or json (grid/xml are not implemented for eval output). Use "
         "--format json for machine-readable output."},
        {{"--root", "nope", "--metrics", "bad.toml"},
         "EVAL_SCORECARD_CONFIG: metrics file 'bad.toml' has settings that Plumewise does not recognise: "
         "metrics.title. Check the spelling, or remove them if they are meant for a newer Plumewise."},
    };
    for (const auto& row : rows) {
        const testing::ProgramResult result = scorecard(row.args);
        EXPECT_EQ(result.exit_code, 2) << row.err;
        EXPECT_EQ(result.out, "") << row.err;
        EXPECT_EQ(result.err, kConfig + row.err + "\n");
    }
    EXPECT_FALSE(fs::exists(home_.home() / "x.html"));
}

TEST_F(EvalScorecardTest, GatesFireInOrderAfterTheOutput) {
    write_claude_run(runs());
    write_claude_run(runs(), "c3", "", "codex", "");
    const std::string mixed =
        "EVAL_SCORECARD_MIXED_TARGETS: runs under 'runs' measured 2 different targets: claude/m1 (1 run(s)), codex (1 "
        "run(s)). Point --root at one target, or pass --allow-mixed-targets to fold them.";
    const std::string duplicate =
        "EVAL_SCORECARD_DUPLICATE_CASES: 1 case id(s) are measured by more than one run: c1 (2 runs). Pass "
        "--allow-duplicate-cases to count every occurrence.";
    const std::string below = "EVAL_SCORECARD_BELOW_THRESHOLD: 1 metric(s) did not clear their threshold: tools";
    const struct {
        std::vector<std::string> args;
        std::string err;
    } rows[] = {
        {{}, mixed},
        {{"--allow-mixed-targets"}, duplicate},
        {{"--allow-mixed-targets", "--allow-duplicate-cases"}, below},
    };
    for (const auto& row : rows) {
        const testing::ProgramResult result = over_runs(row.args);
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_EQ(result.err, kConfig + row.err + "\n");
        EXPECT_NE(result.out.find("  target: 2 targets   skill: unrecorded"), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("-> OVER CEILING  [mixed targets]\n"), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("  cost: not reported by this backend\n"), std::string::npos) << result.out;
    }
}

TEST_F(EvalScorecardTest, GatesMixedJudgesAndEmptyMetrics) {
    write_quality_judgments(write_claude_run(runs()), std::string(64, 'b'));
    write_text(home_.home() / "m.toml", kQuality);
    const testing::ProgramResult mixed = over_runs({"--no-fail"});
    EXPECT_EQ(mixed.exit_code, 2);
    EXPECT_NE(mixed.out.find(">= 0.70 -> BELOW THRESHOLD  [mixed judges]\n"), std::string::npos) << mixed.out;
    EXPECT_EQ(mixed.err, kConfig +
                             "EVAL_SCORECARD_MIXED_JUDGES: 1 metric(s) fold judgments from more than one judge "
                             "identity: quality. Re-judge with one identity, or pass --allow-mixed-judges.\n");
    EXPECT_EQ(over_runs({"--no-fail", "--allow-mixed-judges"}).exit_code, 0);

    write_text(home_.home() / "m.toml", kTriggerAndTools + R"(
[[metric]]
name = "misspelt"
kind = "check_rate"
checks = ["skill_invokd"]
min_rate = 0.5
)");
    const testing::ProgramResult empty = over_runs({"--no-fail"});
    EXPECT_EQ(empty.exit_code, 2);
    EXPECT_EQ(empty.out.find("misspelt"), std::string::npos) << empty.out;
    EXPECT_EQ(empty.err, kConfig +
                             "EVAL_SCORECARD_EMPTY_METRIC: 1 metric(s) matched no observed result: misspelt. Check the "
                             "case patterns, check names and judge names against the artifacts.\n");
}

// The digest as the test computes it: per file its relative path, a zero byte, 8 little-endian
// length bytes and the content, through the openssl program.
std::string expected_digest(const testing::ScratchHome& home, const std::vector<std::pair<std::string, std::string>>& files) {
    std::string framed;
    for (const auto& [path, content] : files) {
        framed += path + std::string(1, '\0');
        for (int i = 0; i < 8; ++i) framed += static_cast<char>((content.size() >> (8 * i)) & 0xff);
        framed += content;
    }
    write_text(home.home() / "framed.bin", framed);
    const testing::ProgramResult digest =
        testing::run_program({.argv = {"openssl", "dgst", "-sha256", "-r", (home.home() / "framed.bin").string()}});
    return digest.out.substr(0, 64);
}

TEST_F(EvalScorecardTest, DigestsTheBenchmarkFilesAndMovesWithThem) {
    write_claude_run(runs());
    const std::string checks = "[[judge]]\nname = \"j\"\nprompt_file = \"p.md\"\n";
    write_text(home_.home() / "evals/suite/checks.toml", checks);
    write_text(home_.home() / "evals/suite/prompts.csv", "id,prompt\nc1,hello\n");
    write_text(home_.home() / "evals/suite/p.md", "Judge {{final_answer}}\n");
    write_text(home_.home() / "evals/m.toml", "suites = [\"suite\"]\n" + kTriggerAndTools);

    const auto sha256_of = [&](const std::string& metrics) {
        const testing::ProgramResult result = scorecard({"--root", "runs", "--metrics", metrics, "--json", "--no-fail"});
        EXPECT_EQ(result.exit_code, 0) << result.err;
        return nlohmann::json::parse(result.out)["benchmark"]["sha256"].get<std::string>();
    };
    const std::string digest = sha256_of("evals/m.toml");
    EXPECT_EQ(digest, expected_digest(home_, {{"suite/checks.toml", checks},
                                              {"suite/p.md", "Judge {{final_answer}}\n"},
                                              {"suite/prompts.csv", "id,prompt\nc1,hello\n"}}));
    const testing::ProgramResult table = scorecard({"--root", "runs", "--metrics", "evals/m.toml", "--no-fail"});
    EXPECT_NE(table.out.find("   benchmark: " + digest.substr(0, 12) + "\n"), std::string::npos) << table.out;

    fs::rename(home_.home() / "evals", home_.home() / "moved");
    EXPECT_EQ(sha256_of("moved/m.toml"), digest);
    write_text(home_.home() / "moved/suite/p.md", "Judge {{final_answer}}!\n");
    EXPECT_NE(sha256_of("moved/m.toml"), digest);

    fs::remove(home_.home() / "moved/suite/prompts.csv");
    const testing::ProgramResult broken = scorecard({"--root", "runs", "--metrics", "moved/m.toml"});
    EXPECT_EQ(broken.exit_code, 2);
    EXPECT_EQ(broken.out, "");
    EXPECT_EQ(broken.err, kConfig + "EVAL_SCORECARD_CONFIG: suite 'moved/suite' has no prompts.csv at "
                                    "'moved/suite/prompts.csv'\n");
}

TEST_F(EvalScorecardTest, RefusesACorruptCaseId) {
    write_claude_run(runs(), "../x");
    const testing::ProgramResult result = over_runs();
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              kConfig + "EVAL_ARTIFACTS_CORRUPT: case id '../x' in summary.json is not a plain folder name\n");
}

}  // namespace
}  // namespace plumewise::e2e
