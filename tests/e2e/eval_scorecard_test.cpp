/*
 * Runs eval scorecard over prepared run folders and saved scorecards and checks its table, JSON
 * and HTML output together with the gates that decide the exit code. Each test writes its runs and
 * metrics into a scratch home first and then starts the command, which resolves relative paths
 * such as runs and m.toml there. A refused command must leave stdout empty, or with the failure
 * document under --json, whereas a failed gate comes after the normal output. The second fixture
 * builds on the first: it saves the JSON output as files, edits them and feeds them back through
 * --from.
 */
#include <algorithm>
#include <filesystem>
#include <functional>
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

/// What a refused command prints on stdout: nothing, or under --json the failure document.
std::string refusal_out(const std::vector<std::string>& args, const std::string& err) {
    // Looks for the flag among the same arguments the command was given, so one table of rows can
    // hold both plain and --json refusals.
    if (std::find(args.begin(), args.end(), "--json") == args.end()) return "";
    // nlohmann::json keeps object keys sorted, so error comes before success whatever the order
    // here, and dump without an indent gives a single line.
    return nlohmann::json{{"error", {{"message", "Configuration error: " + err}}}, {"success", false}}.dump() + "\n";
}
// Against the prepared claude run the trigger metric clears its floor of 0.5 and the tools metric
// goes over its ceiling of 4. Tests that use these metrics without --no-fail therefore end at the
// threshold gate, if no earlier gate stops them.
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
// Starts with a newline so that it can be appended to the metrics above as well as stand alone.
const std::string kQuality = R"(
[[metric]]
name = "quality"
kind = "judge_score"
judges = ["quality"]
min_score = 0.7
)";

class EvalScorecardTest : public ::testing::Test {
protected:
    // Puts a usable m.toml in place for each test; tests that need other metrics overwrite it
    // before they run the command.
    EvalScorecardTest() { write_text(home_.home() / "m.toml", kTriggerAndTools); }

    testing::ProgramResult scorecard(std::vector<std::string> args) {
        args.insert(args.begin(), {"eval", "scorecard"});
        return run_plumewise(home_, args);
    }
    // Covers the usual call with a root and a metrics file. Tests that leave one of them out, or
    // use --from, call scorecard directly.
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
    // The error follows a complete table: the gate changes the exit code and stderr, not what is
    // printed on stdout.
    EXPECT_EQ(result.err, kConfig + "EVAL_SCORECARD_BELOW_THRESHOLD: 1 metric(s) did not clear their threshold: tools\n");

    const testing::ProgramResult no_fail = over_runs({"--no-fail"});
    EXPECT_EQ(no_fail.exit_code, 0) << no_fail.err;
    EXPECT_EQ(no_fail.err, "");
    // --no-fail has to leave the table as it was, down to the failed verdict in it.
    EXPECT_EQ(no_fail.out, result.out);
    // A format word eval output does not know is no format.
    EXPECT_EQ(over_runs({"--no-fail", "--format", "yaml"}).out, result.out);
}

TEST_F(EvalScorecardTest, PrintsTheDocumentAsJson) {
    write_claude_run(runs());
    const testing::ProgramResult result = over_runs({"--json", "--no-fail"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // The search starts at 2 to step over the newline at index 1, right after the opening brace.
    // It finds the end of the second line, so the first two lines are compared.
    EXPECT_EQ(result.out.substr(0, result.out.find('\n', 2) + 1), "{\n  \"schema\": \"plumewise.scorecard/1\",\n");
    testing::expect_golden(masked_versions(result.out), "eval_scorecard.json");
    const nlohmann::json document = nlohmann::json::parse(result.out);
    EXPECT_EQ(document["runs"][0]["started_at"], "2026-03-01T09:05:00Z");

    // A failing gate keeps the document on stdout.
    const testing::ProgramResult gated = over_runs({"--json"});
    EXPECT_EQ(gated.exit_code, 2);
    // The two commands may run at different times, so their generated_at can differ. Joining the
    // first output's head to the second's tail makes the comparison hold exactly when the text
    // before generated_at is the same.
    EXPECT_EQ(gated.out, result.out.substr(0, result.out.find("generated_at")) +
                             gated.out.substr(gated.out.find("generated_at")));
}

TEST_F(EvalScorecardTest, FoldsJudgmentsAndCosts) {
    // Judgments go into an existing run folder, so the run is written first and its returned path
    // handed on.
    write_quality_judgments(write_claude_run(runs(), "c2", "0.25"));
    write_text(home_.home() / "m.toml", kTriggerAndTools + kQuality);
    const testing::ProgramResult result = over_runs({"--no-fail"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // One trial reported 0.25 and the other no cost, so the total stays 0.25 and the missing one
    // is counted apart instead of being taken as zero.
    for (const char* line : {
             "\n  quality                         0.75   (1/1 observed, 1 case(s))   >= 0.70 -> PASS\n",
             "\n  judge: quality (aaaaaaaaaaaa) \u2014 judge-model @ 127.0.0.1:9\n",
             "\n  judge tokens: 30 in / 12 out (42 total), 0 error(s), 0 excluded trial(s)\n",
             "\n  cost: $0.25 vendor-reported over 1 trial(s) (1 reported none)\n",
         }) {
        EXPECT_NE(result.out.find(line), std::string::npos) << line << result.out;
    }
    const nlohmann::json document = nlohmann::json::parse(over_runs({"--json", "--no-fail"}).out);
    // The reasoning holds markup on purpose. The JSON document passes it on unchanged, while the
    // HTML report has to escape it.
    EXPECT_EQ(document["cases"][0]["judgments"][0]["criteria"],
              nlohmann::json::parse(R"([{"name": "depth", "score": 0.75, "answer": 4, "reasoning": "<i>ok</i>"}])"));
    EXPECT_EQ(document["totals"]["cost_usd"], 0.25);
}

TEST_F(EvalScorecardTest, RefusesOptionsAndRootsItCannotUse) {
    write_text(home_.home() / "e" / "notes.txt", "no run here");
    write_claude_run(home_.home() / "elsewhere");
    // The link leads to a folder that does hold a run. The row with root e still expects no
    // summary.json to be found, so links must not be followed in the search.
    fs::create_symlink(home_.home() / "elsewhere", home_.home() / "e" / "link");
    // The unknown key stands before the first [[metric]], because in TOML a key after that header
    // would belong to the metric and not to the top level.
    write_text(home_.home() / "bad.toml", "title = 1\n" + kTriggerAndTools);
    const std::string no_root = "EVAL_SCORECARD_NO_ROOT: --root is required unless --from names scorecards to render";
    // Several rows have more than one fault and so fix the order of the checks. The html and json
    // conflict is reported before the missing root, the unsupported grid format before the root
    // that does not exist, and the bad metrics file also before that root.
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
        EXPECT_EQ(result.out, refusal_out(row.args, row.err));
        EXPECT_EQ(result.err, kConfig + row.err + "\n");
    }
    // A refused --output must not leave a file behind.
    EXPECT_FALSE(fs::exists(home_.home() / "x.html"));
}

TEST_F(EvalScorecardTest, GatesFireInOrderAfterTheOutput) {
    write_claude_run(runs());
    // Both runs contain c1, while c2 and c3 occur in one run each, so c1 is the sole duplicate.
    // The empty model is why the second target is named codex alone, next to claude/m1.
    write_claude_run(runs(), "c3", "", "codex", "");
    const std::string mixed =
        "EVAL_SCORECARD_MIXED_TARGETS: runs under 'runs' measured 2 different targets: claude/m1 (1 run(s)), codex (1 "
        "run(s)). Point --root at one target, or pass --allow-mixed-targets to fold them.";
    const std::string duplicate =
        "EVAL_SCORECARD_DUPLICATE_CASES: 1 case id(s) are measured by more than one run: c1 (2 runs). Pass "
        "--allow-duplicate-cases to count every occurrence.";
    const std::string below = "EVAL_SCORECARD_BELOW_THRESHOLD: 1 metric(s) did not clear their threshold: tools";
    // Each row adds the flag that lifts the gate reported by the row before it, which shows the
    // order: mixed targets, duplicate cases, threshold.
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
        // These lines are expected for each row, because the table is printed in full whichever
        // gate stops the command afterwards.
        EXPECT_NE(result.out.find("  target: 2 targets   skill: unrecorded"), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("-> OVER CEILING  [mixed targets]\n"), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("  cost: not reported by this backend\n"), std::string::npos) << result.out;
    }
}

TEST_F(EvalScorecardTest, GatesMixedJudgesAndEmptyMetrics) {
    // A scorecard takes each trial's latest judgment: c1's is judged by one identity, c2's by another.
    const fs::path run = write_claude_run(runs());
    write_quality_judgments(run);
    // Replaces c2's judgments with one from another judge hash. The 0.5 also brings the metric
    // below 0.70, which the 0.75 of the prepared judgments clears by itself.
    write_text(run / "c2" / "trial-1" / "judgments.json",
               "[" + judgment_text("quality", std::string(64, 'b'), "0.5", 10, 4) + "]");
    write_text(home_.home() / "m.toml", kQuality);
    // --no-fail lifts the threshold gate but not the one for mixed judges; that needs its own
    // flag, as the last call of this part shows.
    const testing::ProgramResult mixed = over_runs({"--no-fail"});
    EXPECT_EQ(mixed.exit_code, 2);
    EXPECT_NE(mixed.out.find(">= 0.70 -> BELOW THRESHOLD  [mixed judges]\n"), std::string::npos) << mixed.out;
    EXPECT_EQ(mixed.err, kConfig +
                             "EVAL_SCORECARD_MIXED_JUDGES: 1 metric(s) fold judgments from more than one judge "
                             "identity: quality. Re-judge with one identity, or pass --allow-mixed-judges.\n");
    EXPECT_EQ(over_runs({"--no-fail", "--allow-mixed-judges"}).exit_code, 0);

    // The check name is misspelt, so the metric matches no result. This is an error even with
    // --no-fail, since a metric that observed nothing says nothing about the runs.
    write_text(home_.home() / "m.toml", kTriggerAndTools + R"(
[[metric]]
name = "misspelt"
kind = "check_rate"
checks = ["skill_invokd"]
min_rate = 0.5
)");
    const testing::ProgramResult empty = over_runs({"--no-fail"});
    EXPECT_EQ(empty.exit_code, 2);
    // Stdout does not mention the metric at all, so stderr is where the user learns of it.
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
        // The zero byte is built with an explicit length, because appending the literal "\0" would
        // stop at its terminator and add nothing.
        framed += path + std::string(1, '\0');
        // Writes the lowest byte first. A size of 300, which is 0x12c, gives the bytes 2c and 01
        // followed by six zero bytes.
        for (int i = 0; i < 8; ++i) framed += static_cast<char>((content.size() >> (8 * i)) & 0xff);
        framed += content;
    }
    write_text(home.home() / "framed.bin", framed);
    const testing::ProgramResult digest =
        testing::run_program({.argv = {"openssl", "dgst", "-sha256", "-r", (home.home() / "framed.bin").string()}});
    // With -r openssl prints the digest before the file name, and a SHA-256 digest is 64 hex
    // digits long. If the program gives no output the result is empty and the caller's comparison
    // fails.
    return digest.out.substr(0, 64);
}

TEST_F(EvalScorecardTest, DigestsTheBenchmarkFilesAndMovesWithThem) {
    write_claude_run(runs());
    // The judge names p.md as its prompt file, and that is how this file comes to be part of the
    // digest.
    const std::string checks = "[[judge]]\nname = \"j\"\nprompt_file = \"p.md\"\n";
    write_text(home_.home() / "evals/suite/checks.toml", checks);
    write_text(home_.home() / "evals/suite/prompts.csv", "id,prompt\nc1,hello\n");
    write_text(home_.home() / "evals/suite/p.md", "Judge {{final_answer}}\n");
    // The suite path is relative to the metrics file, so it means evals/suite. The line must come
    // before the first [[metric]] to be a top-level key.
    write_text(home_.home() / "evals/m.toml", "suites = [\"suite\"]\n" + kTriggerAndTools);

    // Passes --no-fail because the tools metric is over its ceiling here too, and the digest is
    // what matters.
    const auto sha256_of = [&](const std::string& metrics) {
        const testing::ProgramResult result = scorecard({"--root", "runs", "--metrics", metrics, "--json", "--no-fail"});
        EXPECT_EQ(result.exit_code, 0) << result.err;
        return nlohmann::json::parse(result.out)["benchmark"]["sha256"].get<std::string>();
    };
    const std::string digest = sha256_of("evals/m.toml");
    // The files are in byte order of their paths: p.md comes before prompts.csv because a dot
    // sorts before r. The metrics file itself is not included.
    EXPECT_EQ(digest, expected_digest(home_, {{"suite/checks.toml", checks},
                                              {"suite/p.md", "Judge {{final_answer}}\n"},
                                              {"suite/prompts.csv", "id,prompt\nc1,hello\n"}}));
    const testing::ProgramResult table = scorecard({"--root", "runs", "--metrics", "evals/m.toml", "--no-fail"});
    EXPECT_NE(table.out.find("   benchmark: " + digest.substr(0, 12) + "\n"), std::string::npos) << table.out;

    // The digest covers paths relative to the metrics file's folder, such as suite/p.md, so
    // renaming the parent folder must not change it.
    fs::rename(home_.home() / "evals", home_.home() / "moved");
    EXPECT_EQ(sha256_of("moved/m.toml"), digest);
    // A single added character in a judge prompt is enough to make it another benchmark.
    write_text(home_.home() / "moved/suite/p.md", "Judge {{final_answer}}!\n");
    EXPECT_NE(sha256_of("moved/m.toml"), digest);

    // A declared suite has to be complete. The command stops before it prints a table, so stdout
    // is empty, unlike after a failed gate.
    fs::remove(home_.home() / "moved/suite/prompts.csv");
    const testing::ProgramResult broken = scorecard({"--root", "runs", "--metrics", "moved/m.toml"});
    EXPECT_EQ(broken.exit_code, 2);
    EXPECT_EQ(broken.out, "");
    EXPECT_EQ(broken.err, kConfig + "EVAL_SCORECARD_CONFIG: suite 'moved/suite' has no prompts.csv at "
                                    "'moved/suite/prompts.csv'\n");
}

TEST_F(EvalScorecardTest, RefusesACorruptCaseId) {
    // Joined to the run folder this id would lead out of it, so an id that is not a plain folder
    // name is refused before anything is printed.
    write_claude_run(runs(), "../x");
    const testing::ProgramResult result = over_runs();
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              kConfig + "EVAL_ARTIFACTS_CORRUPT: case id '../x' in summary.json is not a plain folder name\n");
}

TEST_F(EvalScorecardTest, WritesTheHtmlReport) {
    // The case id contains the five characters that need escaping in HTML. It is looked up later
    // both as escaped text and as data.
    write_quality_judgments(write_claude_run(runs(), "c2<&>\"'"));
    const testing::ProgramResult written = over_runs({"--no-fail", "--format", "html", "-o", "report.html"});
    EXPECT_EQ(written.exit_code, 0) << written.err;
    EXPECT_EQ(written.out, "Wrote report.html\n");
    const std::string page = testing::read_file(home_.home() / "report.html");
    // The policy allows inline styles and fonts from data URLs and nothing else, so the page must
    // carry its fonts itself.
    EXPECT_TRUE(page.starts_with("<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                                 "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
                                 "style-src 'unsafe-inline'; font-src data:\">\n"
                                 "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">\n"
                                 "<title>claude \u00b7 m1 \u2014 eval scorecard</title>\n<style>@font-face{font-family:"
                                 "'IBM Plex Sans';font-style:normal;font-weight:400;font-display:swap;src:url(data:"
                                 "font/woff2;base64,"));
    const std::size_t sans_bold = page.find("@font-face{font-family:'IBM Plex Sans';font-style:normal;font-weight:600");
    const std::size_t mono = page.find("@font-face{font-family:'IBM Plex Mono';font-style:normal;font-weight:400");
    EXPECT_TRUE(sans_bold != std::string::npos && mono != std::string::npos && sans_bold < mono);
    EXPECT_TRUE(page.ends_with("</main>\n</body>\n</html>\n"));
    // The id must appear escaped in the table, and the next check makes sure that its raw form is
    // nowhere on the page, the embedded data included.
    EXPECT_NE(page.find("<td class=\"mono\">c2&lt;&amp;&gt;&quot;&#39;</td>"), std::string::npos);
    EXPECT_EQ(page.find("c2<&>"), std::string::npos);
    EXPECT_NE(page.find("<span class=\"reasoning\">&lt;i&gt;ok&lt;/i&gt;</span>"), std::string::npos);
    EXPECT_NE(page.find("Set in IBM Plex, embedded in this file under the SIL Open Font License 1.1."), std::string::npos);
    EXPECT_NE(page.find("Reserved Font Name"), std::string::npos);
    // The licence text is embedded with its CRLF line ends, so the comparison includes the
    // carriage return.
    EXPECT_NE(page.find("SIL OPEN FONT LICENSE Version 1.1 - 26 February 2007\r\n"), std::string::npos);
    for (const char* outside : {"src=\"http", "href=\"http", "url(http"}) EXPECT_EQ(page.find(outside), std::string::npos);
    // The first and last match being the same means there is no second script element. That there
    // is one at all is asserted below.
    EXPECT_EQ(page.find("<script"), page.rfind("<script"));

    const std::size_t json_start = page.find("<script type=\"application/json\" id=\"scorecards\">");
    ASSERT_NE(json_start, std::string::npos);
    // The offset just past the opening tag; the data runs from there to the next closing script
    // tag.
    const std::size_t data = json_start + std::string("<script type=\"application/json\" id=\"scorecards\">").size();
    const std::string embedded = page.substr(data, page.find("</script>", data) - data);
    // Without a raw less-than sign in the data, no case id or reasoning can end the script element
    // early. The parse below shows that the id still comes back unchanged.
    EXPECT_EQ(embedded.find('<'), std::string::npos);
    EXPECT_TRUE(embedded.starts_with("[{\"agent\":\"claude\",\"benchmark\":")) << embedded.substr(0, 60);
    EXPECT_EQ(nlohmann::json::parse(embedded)[0]["cases"][1]["case_id"], "c2<&>\"'");

    // The run folder links to where it lies, shown as given; the root was relative.
    const std::string run_dir = "runs/2026-03-01T09-05-00Z/claude";
    EXPECT_NE(page.find("<a href=\"file://" + (home_.home() / run_dir).string() + "\">" + run_dir + "</a>"),
              std::string::npos);

    const testing::ProgramResult printed = over_runs({"--no-fail", "--format", "html", "--no-reasoning"});
    EXPECT_EQ(printed.exit_code, 0) << printed.err;
    // Without -o the page goes to stdout and gets one more newline than the file, which ends after
    // a single one.
    EXPECT_TRUE(printed.out.ends_with("</html>\n\n"));
    EXPECT_NE(printed.out.find(">withheld</span>"), std::string::npos);
    // The pattern fits the end of the class attribute as well as the key in the embedded JSON, so
    // reasoning has to be gone from both places.
    EXPECT_EQ(printed.out.find("reasoning\""), std::string::npos);

    // A second report replaces the first whole, leaving nothing beside it.
    EXPECT_EQ(over_runs({"--no-fail", "--format", "html", "-o", "report.html"}).exit_code, 0);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(home_.home())) names.push_back(entry.path().filename().string());
    // Counts names that contain report anywhere, so a leftover temporary file named after the
    // target would be noticed too.
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.find("report") != std::string::npos; }), 1);

    // The missing parent folder is not created for the user. The text after the last colon of the
    // error is left out of the comparison.
    const testing::ProgramResult missing = over_runs({"--no-fail", "--format", "html", "-o", "missing/report.html"});
    EXPECT_EQ(missing.exit_code, 2);
    EXPECT_EQ(missing.out, "");
    EXPECT_TRUE(missing.err.starts_with(kConfig + "EVAL_SCORECARD_WRITE: cannot write 'missing/report.html': "))
        << missing.err;
    EXPECT_FALSE(fs::exists(home_.home() / "missing"));
}

// Saved scorecards: claude's run with a digested suite, written with --json into `name`.
class SavedScorecardTest : public EvalScorecardTest {
protected:
    // The base constructor has already written m.toml; this one overwrites it with a version that
    // declares a suite. Without the suite the saved cards would have no benchmark.sha256 and could
    // not be compared.
    SavedScorecardTest() {
        write_claude_run(runs());
        write_text(home_.home() / "suite/checks.toml", "");
        write_text(home_.home() / "suite/prompts.csv", "id,prompt\nc1,hi\n");
        write_text(home_.home() / "m.toml", "suites = [\"suite\"]\n" + kTriggerAndTools);
    }
    // An ASSERT leaves only the function it stands in, so after a failed save the test itself goes
    // on. It also requires a void return type.
    void save(const std::string& name) {
        const testing::ProgramResult result = over_runs({"--json", "--no-fail"});
        ASSERT_EQ(result.exit_code, 0) << result.err;
        write_text(home_.home() / name, result.out);
    }
    // Reads the whole card, lets the caller change it and writes it back. Text that is not valid
    // JSON throws in parse and so fails the test.
    void edit(const std::string& name, const std::function<void(nlohmann::json&)>& change) {
        nlohmann::json card = nlohmann::json::parse(testing::read_file(home_.home() / name));
        change(card);
        write_text(home_.home() / name, card.dump(2));
    }
    // Goes through scorecard and not over_runs, because --from cannot be combined with --root.
    // Each file gets its own --from.
    testing::ProgramResult render(std::vector<std::string> files, std::vector<std::string> extra = {"--format", "html"}) {
        std::vector<std::string> args;
        for (const std::string& file : files) args.insert(args.end(), {"--from", file});
        args.insert(args.end(), extra.begin(), extra.end());
        return scorecard(args);
    }
};

TEST_F(SavedScorecardTest, RendersSavedCardsOldestFirstWithTheirProgress) {
    save("a.json");
    // The card saved first gets the later date, so neither the order of saving nor the order on
    // the command line gives the expected result by chance.
    edit("a.json", [](nlohmann::json& card) { card["generated_at"] = "2026-03-02T00:00:00Z"; });
    save("b.json");
    edit("b.json", [](nlohmann::json& card) { card["generated_at"] = "2026-03-01T00:00:00Z"; });

    const testing::ProgramResult one = render({"a.json"});
    EXPECT_EQ(one.exit_code, 0) << one.err;
    // One card has no course to show, so the progress section is left out. A saved card is also
    // rendered without links to run folders.
    EXPECT_EQ(one.out.find("<section><h2>Progress"), std::string::npos);
    EXPECT_EQ(one.out.find("<a href="), std::string::npos);

    const testing::ProgramResult twice = render({"a.json", "b.json"}, {"--format", "html", "-o", "two.html"});
    EXPECT_EQ(twice.exit_code, 0) << twice.err;
    const std::string page = testing::read_file(home_.home() / "two.html");
    EXPECT_NE(page.find("<section><h2>Progress</h2><p class=\"meta\">2 scorecards over the same benchmark"),
              std::string::npos);
    // Ordered by generated_at: b (1 March) first.
    EXPECT_NE(page.find("<text class=\"tick\" x=\"56\" y=\"176\" text-anchor=\"start\">2026-03-01</text>"),
              std::string::npos);
    EXPECT_NE(page.find("class=\"gate\""), std::string::npos);
}

TEST_F(SavedScorecardTest, RefusesCardsItCannotCompare) {
    save("a.json");
    save("c.json");
    edit("c.json", [](nlohmann::json& card) { card["benchmark"]["sha256"] = std::string(64, 'c'); });
    save("nohash.json");
    edit("nohash.json", [](nlohmann::json& card) { card["benchmark"]["sha256"] = nullptr; });
    save("j1.json");
    // The cards j1 and j2 agree in judge name, model and all other settings and differ in
    // judge_hash alone, which is enough to make them two identities.
    edit("j1.json", [](nlohmann::json& card) {
        card["judges"] = nlohmann::json::array(
            {{{"name", "q"}, {"judge_hash", "h1"},
              {"identity", {{"model", "m"}, {"endpoint_host", "e"}, {"temperature", 0}, {"max_tokens", 1}}}}});
    });
    save("j2.json");
    edit("j2.json", [](nlohmann::json& card) {
        card["judges"] = nlohmann::json::array(
            {{{"name", "q"}, {"judge_hash", "h2"},
              {"identity", {{"model", "m"}, {"endpoint_host", "e"}, {"temperature", 0}, {"max_tokens", 1}}}}});
    });
    // A suite's two judges are two identities of one card, not a mix.
    const auto two_judges = [](const std::string& quality) {
        return [quality](nlohmann::json& card) {
            const nlohmann::json identity = {{"model", "m"}, {"endpoint_host", "e"}, {"temperature", 0}, {"max_tokens", 1}};
            card["judges"] = nlohmann::json::array({{{"name", "quality"}, {"judge_hash", quality}, {"identity", identity}},
                                                    {{"name", "tone"}, {"judge_hash", "t1"}, {"identity", identity}}});
        };
    };
    save("two.json");
    edit("two.json", two_judges("h1"));
    save("rejudged.json");
    edit("rejudged.json", two_judges("h4"));
    write_text(home_.home() / "empty.json", "{}");
    // The digest is read from the saved card because the mismatch message quotes its first 12
    // digits.
    const std::string a_hash = nlohmann::json::parse(testing::read_file(home_.home() / "a.json"))["benchmark"]["sha256"];
    // Each row needs its own refusal. The mismatch row passes --allow-mixed-judges to show that
    // this flag does not permit different benchmarks, and the row with gone.json shows that one
    // readable card does not make up for an unreadable one. In the file holding just {} the
    // missing schema is noticed at the closing brace, hence column 2.
    const struct {
        std::vector<std::string> files;
        std::vector<std::string> extra;
        std::string err;
    } rows[] = {
        {{"a.json"}, {}, "Error: --from renders an HTML report; pass --format html."},
        {{"a.json"}, {"--json"}, "Error: --from renders an HTML report; pass --format html."},
        {{"nohash.json"}, {"--format", "html"},
         "EVAL_SCORECARD_NO_BENCHMARK_HASH: 1 scorecard(s) carry no benchmark.sha256, so there is nothing to compare "
         "them by: nohash.json. Declare `suites` in the metrics file and regenerate them."},
        {{"a.json", "gone.json"}, {"--format", "html"},
         "EVAL_SCORECARD_UNREADABLE: cannot read 'gone.json': No such file or directory"},
        {{"empty.json"}, {"--format", "html"},
         "EVAL_SCORECARD_UNREADABLE: 'empty.json' is not a plumewise.scorecard/1 document: missing field `schema` at "
         "line 1 column 2"},
        {{"a.json", "c.json"}, {"--format", "html", "--allow-mixed-judges"},
         "EVAL_SCORECARD_BENCHMARK_MISMATCH: the 2 scorecards were produced by 2 different benchmarks: " +
             a_hash.substr(0, 12) + " (a.json), cccccccccccc (c.json). Two benchmarks are two questions; there is no "
             "override."},
        {{"j1.json", "j2.json"}, {"--format", "html"},
         "EVAL_SCORECARD_MIXED_JUDGES: judge 'q' carries 2 identities across the scorecards: h1, h2. Re-judge with one "
         "identity, or pass --allow-mixed-judges."},
        {{"two.json", "rejudged.json"}, {"--format", "html"},
         "EVAL_SCORECARD_MIXED_JUDGES: judge 'quality' carries 2 identities across the scorecards: h1, h4. Re-judge "
         "with one identity, or pass --allow-mixed-judges."},
    };
    for (const auto& row : rows) {
        std::vector<std::string> extra = row.extra;
        // An output file is asked for in each row, so the check at the end of the loop can show
        // that a refusal writes none. In the rows without html the --from error must also win over
        // the one about --output.
        extra.insert(extra.end(), {"-o", "out.html"});
        const testing::ProgramResult result = render(row.files, extra);
        EXPECT_EQ(result.exit_code, 2) << row.err;
        EXPECT_EQ(result.out, refusal_out(extra, row.err));
        EXPECT_EQ(result.err, kConfig + row.err + "\n");
        EXPECT_FALSE(fs::exists(home_.home() / "out.html")) << row.err;
    }
    EXPECT_EQ(render({"j1.json", "j2.json"}, {"--format", "html", "--allow-mixed-judges"}).exit_code, 0);
    // Identities are counted per judge name over all cards. One card with two judges, or the same
    // card given twice, still has one identity for each name and must be accepted.
    for (const std::vector<std::string>& same : {std::vector<std::string>{"two.json"}, {"two.json", "two.json"}}) {
        const testing::ProgramResult rendered = render(same, {"--format", "html", "-o", "same.html"});
        EXPECT_EQ(rendered.exit_code, 0) << same.size() << rendered.err;
        EXPECT_TRUE(fs::exists(home_.home() / "same.html"));
    }

    const testing::ProgramResult with_root = render({"a.json"}, {"--format", "html", "--root", "runs"});
    // Giving both --from and --root ends with exit code 1 and E005, unlike the configuration
    // errors above, which exit with 2.
    EXPECT_EQ(with_root.exit_code, 1);
    EXPECT_NE(with_root.err.find("E005"), std::string::npos) << with_root.err;
}

}  // namespace
}  // namespace plumewise::e2e
