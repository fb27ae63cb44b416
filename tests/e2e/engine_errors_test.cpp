// The engines' named errors as the commands report them: each kind's message, prefix and exit
// status, from the command line and from an MCP tool call.
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "eval_project.hpp"
#include "mcp_stdio_messages.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;

// A curl failure names the milliseconds it waited, a run folder the time it was made.
std::string steady_text(const std::string& text) {
    // Turns "after 12 ms" into "after N ms", however many digits the number has. Text without the
    // phrase comes back unchanged, so messages that hold no timing can go through the same call.
    const std::string waited = std::regex_replace(text, std::regex("after [0-9]+ ms"), "after N ms");
    // The time part is matched with hyphens between its numbers, as the folder name spells it. In
    // "out/<run>/claude" just the middle part becomes {stamp}, so the expected text can still
    // check the rest of the path.
    return std::regex_replace(waited, std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}-[0-9]{2}-[0-9]{2}Z"), "{stamp}");
}

// Fills in the project's folder, which differs for each EvalProject and so can't be written into a
// static table. A text without the placeholder is returned as it came.
std::string with_root(std::string text, const EvalProject& project) {
    const std::string root = project.root().string();
    // The search goes on after the inserted path, not at its start, so a folder whose own name
    // held the placeholder could not make the loop run for ever. The 6 below is the length of
    // "{root}".
    for (std::size_t at = text.find("{root}"); at != std::string::npos; at = text.find("{root}", at + root.size()))
        text.replace(at, 6, root);
    return text;
}

// The project's manifest: a skills folder and an eval suite of one case, with `eval_lines`.
void engine_error_manifest(const EvalProject& project, const std::string& eval_lines) {
    // `eval_lines` goes straight after the last table header, so its keys belong to
    // [tool.plumewise.eval]; each must be a whole TOML line with its newline. A row can call this
    // again after the set-up to change the keys: "eval judging" passes an empty string to have a
    // suite without `checks`.
    project.write("skill-project.toml", "[metadata]\nid = \"deploy\"\n\n[tool.plumewise]\nskills_directory = \".skills\"\n\n"
                                        "[tool.plumewise.eval]\nprompts = \"prompts.csv\"\n" + eval_lines);
    // The last field, the tags, is empty. The id c1 is also the name of the case's folder in a
    // run, which the judgments row spells in its path.
    project.write("prompts.csv", "id,prompt,should_trigger,tags\nc1,Say hi,false,\n");
}

// A skill project with an eval suite that has checks, a local skill "s1" already added, an
// unreachable HTTP registry "reg", a ZIP marketplace "zip" and an empty folder that is no
// optimisation run.
void engine_error_set_up(const EvalProject& project) {
    // Scenario steps stand one to a line, so "stdin all" needs its newline before the steps of
    // kClaudeSuccess follow.
    project.agents().scenario("claude", "stdin all\n" + kClaudeSuccess);
    engine_error_manifest(project, "checks = \"checks.toml\"\n");
    // Empty, but it has to exist because the manifest names it. Rows that need a broken or a
    // judging checks file write their own text over it.
    project.write("checks.toml", "");
    // Must be written before the loop below adds ./s1. The row that adds it a second time depends
    // on that first add to be refused as already declared.
    project.write("s1/SKILL.md", "---\nname: s1\ndescription: A skill.\n---\nBody.\n");
    project.write("emptyrun/.keep", "");
    // A plain file used where a folder is needed: exporting to afile/x.md fails on it with "Not a
    // directory".
    project.write("afile", "not a folder\n");
    // These commands need the manifest and s1 written above. Both repositories point at a loopback
    // port where no server is expected, and adding them must still succeed, so the connection
    // errors appear only when a row uses them. The first list spells out its type because the
    // element type of the braced lists after it can't be deduced from them alone.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"skill", "add", "./s1"},
                                                 {"repo", "add", "reg", "http://127.0.0.1:9", "--repo-type", "http-registry"},
                                                 {"repo", "add", "zip", "http://127.0.0.1:9/x.zip", "--repo-type", "zip-url"}}) {
        const auto done = project.run(args);
        // A failed ASSERT_EQ returns from this function alone, which has to be void for it. The
        // calling test goes on with the failure already recorded, and the message shows which
        // command stopped the set-up.
        ASSERT_EQ(done.exit_code, 0) << done.err;
    }
}

// One command that must fail, with the state that makes it fail and the words and status it must
// end with.
struct EngineErrorRow {
    std::string name;
    // Runs after the shared set-up, so it can remove or overwrite what that made. Left empty when
    // the shared project already provokes the error.
    std::function<void(const EvalProject&)> prepare;
    std::vector<std::string> args;
    // In these rows 1 goes with an invalid skill source or a validation error, and 2 with a
    // configuration or IO error.
    int status;
    std::string last_error_line;  ///< "{root}" stands for the project's folder
};

// Built on the first call and kept until the program ends, so the returned reference stays valid.
// Rows don't build on each other, because the test gives each one a new project; a new row can
// stand anywhere in the table.
const std::vector<EngineErrorRow>& engine_error_rows() {
    static const std::vector<EngineErrorRow> rows = {
        {"eval settings", [](const EvalProject& p) { fs::remove(p.root() / "skill-project.toml"); }, {"eval", "validate"}, 2,
         "Error: Configuration error: EVAL_CONFIG_MISSING: No skill-project.toml found. Run 'plumewise project init' first."},
        {"eval runtime selection", {}, {"eval", "run", "--agent", "claude", "--all", "--output-dir", "out"}, 2,
         "Error: Configuration error: RUNTIME_CONFLICTING_FLAGS: --agent and --all are mutually exclusive; use one or "
         "the other"},
        {"eval cases file", [](const EvalProject& p) { p.write("prompts.csv", "id,prompt,should_trigger,tags\n../x,Hi,false,\n"); },
         {"eval", "validate"}, 2,
         "Error: Configuration error: EVAL_INVALID_CSV: Case id '../x' at line 2 is not a plain folder name"},
        {"eval checks file", [](const EvalProject& p) { p.write("checks.toml", "x = [\n"); }, {"eval", "validate"}, 2,
         "Error: Configuration error: EVAL_CHECKS_INVALID: Failed to parse checks TOML: TOML parse error at line 1, "
         "column 7: Error while parsing array: encountered end-of-file"},
        {"eval artifacts", {}, {"eval", "report", "--run-dir", "nope"}, 2,
         "Error: Configuration error: EVAL_ARTIFACTS_CORRUPT: Run directory does not exist: nope"},
        {"eval judging", [](const EvalProject& p) { engine_error_manifest(p, ""); },
         {"eval", "run", "--agent", "claude", "--no-isolation", "--output-dir", "out", "--judge"}, 2,
         "Error: Configuration error: EVAL_JUDGE_RUN_DIR: summary.json records no checks_path; pass --checks <file>"},
        {"eval judgments file",
         [](const EvalProject& p) {
             // The judge's endpoint refuses connections too, yet the row expects the judgments
             // file to be named: that file is read before the judge is asked.
             p.write("checks.toml", "[[judge]]\nname = \"q\"\nmodel = \"m\"\nbase_url = \"http://127.0.0.1:9/v1\"\n"
                                    "prompt = \"{{rubric}}{{output_contract}}\"\n"
                                    "[[judge.criterion]]\nname = \"good\"\nkind = \"bool\"\ndescription = \"d\"\n");
             p.agents().scenario("claude", "stdin all\nsh for trial in out/*/claude/c1/trial-1; do echo '[{' > "
                                           "\"$trial/judgments.json\"; done\n" +
                                               kClaudeSuccess);
         },
         {"eval", "run", "--agent", "claude", "--no-isolation", "--output-dir", "out", "--judge"}, 2,
         "Error: Configuration error: EVAL_JUDGMENTS_CORRUPT: out/{stamp}/claude/c1/trial-1/judgments.json: syntax error "
         "while parsing object key - unexpected end of input; expected string literal at line 2 column 1"},
        {"eval scorecard", {}, {"eval", "scorecard", "--from", "x.json"}, 2,
         "Error: Configuration error: Error: --from renders an HTML report; pass --format html."},
        {"eval run folder that is not UTF-8", {},
         {"eval", "run", "--agent", "claude", "--no-isolation", "--output-dir", "out\xff", "--json"}, 2,
         "Error: Configuration error: EVAL_ARTIFACTS_CORRUPT: JSON error: path contains invalid UTF-8 characters"},
        {"optimisation refusal", {}, {"optimization", "status", "emptyrun"}, 2,
         "Error: Configuration error: OPTIMIZE_RUN_DIR_CORRUPT: missing runtime_state.json or history.json in: emptyrun"},
        {"optimisation file failure",
         [](const EvalProject& p) {
             // Both files let the export get as far as writing its output. Without them the row
             // could end in an error about the run folder instead of the IO error it is for.
             p.write("best/best_skill.md", "best\n");
             p.write("best/runtime_state.json", "{}\n");
         },
         {"optimization", "export", "best", "--out", "afile/x.md"}, 2, "Error: IO error: Not a directory: afile"},
        {"add of a source that is not there", {}, {"skill", "add", "./nope"}, 1,
         "Error: Invalid skill source: Local source does not exist: ./nope"},
        {"add from a repository not configured", {}, {"skill", "add", "foo", "--repository", "nosuch"}, 2,
         "Error: Configuration error: Repository 'nosuch' is not configured"},
        {"add with options that do not fit", {}, {"skill", "add", "./s1", "--repository", "reg"}, 1,
         "Error: Validation error: --repository is only valid when SOURCE is a skill ID"},
        {"add refused by the project", {}, {"skill", "add", "./s1"}, 1,
         "Error: Validation error: Skill 's1' is already declared. Use --force to replace it."},
        {"registry listing", {}, {"repo", "skills", "reg"}, 2,
         "Error: Configuration error: Failed to fetch skills from registry: Client error: HTTP request failed: cannot "
         "connect to http://127.0.0.1:9/api/v1/registry/index/skills: Failed to connect to 127.0.0.1 port 9 after N ms: "
         "Couldn't connect to server"},
        {"catalogue listing", {}, {"repo", "skills", "zip"}, 2,
         "Error: Configuration error: Failed to list repository: Client error: Failed to get skills: Network error: Failed "
         "to fetch marketplace.json from both locations. Claude Code location (.claude-plugin/marketplace.json): Network "
         "error: Failed to fetch marketplace.json: cannot connect to http://127.0.0.1:9/x.zip/.claude-plugin/"
         "marketplace.json: Failed to connect to 127.0.0.1 port 9 after N ms: Couldn't connect to server. Root location "
         "(marketplace.json): Network error: Failed to fetch marketplace.json: cannot connect to "
         "http://127.0.0.1:9/x.zip/marketplace.json: Failed to connect to 127.0.0.1 port 9 after N ms: Couldn't connect "
         "to server"},
        {"versions", {}, {"repo", "versions", "x", "--repository", "reg"}, 2,
         "Error: Configuration error: Failed to get versions: Repository error: Failed to fetch skill index: cannot "
         "connect to http://127.0.0.1:9/x: Failed to connect to 127.0.0.1 port 9 after N ms: Couldn't connect to server"},
        {"skill details", {}, {"repo", "show", "x", "--repository", "reg"}, 2,
         "Error: Configuration error: Failed to get skill: Repository error: Failed to fetch skill index: cannot "
         "connect to http://127.0.0.1:9/x: Failed to connect to 127.0.0.1 port 9 after N ms: Couldn't connect to server"},
        {"repository test", {}, {"repo", "test", "reg"}, 2,
         "Error: Configuration error: Repository 'reg' test failed: Client error: HTTP request failed: cannot connect to "
         "http://127.0.0.1:9/api/v1/registry/index/skills: Failed to connect to 127.0.0.1 port 9 after N ms: Couldn't "
         "connect to server"},
    };
    return rows;
}

// Checks the exit status and the end of stderr for each row. The row's name goes with each check,
// as one loop covers them all.
TEST(EngineErrors, EachEngineErrorEndsTheCommandWithItsMessageAndStatus) {
    for (const EngineErrorRow& row : engine_error_rows()) {
        // A new project for each row, because `prepare` may delete or overwrite files such as
        // skill-project.toml that later rows need.
        const EvalProject project;
        engine_error_set_up(project);
        // Calling an empty std::function would throw, so rows without a preparation are skipped
        // here.
        if (row.prepare) row.prepare(project);
        testing::Environment env = project.environment();
        // A judge without a key is refused before any trial starts, so the judgments row would
        // never reach its broken file without this variable.
        env["OPENAI_API_KEY"] = "test-key";
        const auto result = project.run(row.args, env);
        EXPECT_EQ(result.exit_code, row.status) << row.name << "\n" << result.err;
        // Earlier lines on stderr are not compared. The actual text loses its changing parts while
        // the expected text gains the real folder, so the two meet in the same form.
        EXPECT_EQ(steady_text(last_line(result.err)), with_root(row.last_error_line, project)) << row.name;
    }
}

// The text of the MCP tools/call answer of `tool` with `arguments`, and whether it is an error.
nlohmann::json engine_error_tool_result(const EvalProject& project, const std::string& tool, const nlohmann::json& arguments) {
    // The whole session is written in advance: the handshake that MCP asks for first, then the
    // call under id 2, the id by which its answer is found below.
    const std::string input = mcp_stdio::initialize() + mcp_stdio::kInitialized + mcp_stdio::call(2, tool, arguments);
    const auto served = testing::run_program({.argv = {plumewise_binary(), "mcp", "serve", "--transport", "stdio"},
                                              .env = project.environment(),
                                              .cwd = project.root(),
                                              .stdin_text = input});
    std::istringstream lines(served.out);
    for (std::string line; std::getline(lines, line);) {
        // On the stdio transport each line of stdout is one JSON message. Anything else printed
        // there makes parse throw, which fails the test.
        const nlohmann::json message = nlohmann::json::parse(line);
        // A message without an id, such as a notification, counts as 0 and is passed over. at()
        // throws if the answer to the call is a protocol error, which has no "result".
        if (message.value("id", 0) == 2) return message.at("result");
    }
    // Reached when no message had id 2. ADD_FAILURE is used because FAIL can't stand in a function
    // that returns a value; the null JSON returned next makes the caller's value() throw, so the
    // test ends there.
    ADD_FAILURE() << served.out << served.err;
    return {};
}

// Compares the tool's whole text, not just its last line, so the [INFO] line before the error and
// the exit status line after it are checked as well.
TEST(EngineErrors, AToolCallAnswersWithTheSameMessageAndStatus) {
    struct ToolRow {
        std::string tool;
        nlohmann::json arguments;
        std::string text;
    };
    // The inner pairs of strings make each `arguments` a JSON object, so {{"run-dir", "nope"}} is
    // one key with its value. Options and positional arguments alike are passed by name, without
    // dashes.
    const std::vector<ToolRow> rows = {
        {"plumewise_eval_report", {{"run-dir", "nope"}},
         "Error: Configuration error: EVAL_ARTIFACTS_CORRUPT: Run directory does not exist: nope\nexit status: 2\n"},
        {"plumewise_optimization_status", {{"run-dir", "emptyrun"}},
         "Error: Configuration error: OPTIMIZE_RUN_DIR_CORRUPT: missing runtime_state.json or history.json in: "
         "emptyrun\nexit status: 2\n"},
        {"plumewise_repo_show", {{"skill-id", "x"}, {"repository", "reg"}},
         "[INFO] Fetching skill: x from reg\nError: Configuration error: Failed to get skill: Repository error: Failed to "
         "fetch skill index: cannot connect to http://127.0.0.1:9/x: Failed to connect to 127.0.0.1 port 9 after N ms: "
         "Couldn't connect to server\nexit status: 2\n"},
    };
    for (const ToolRow& row : rows) {
        const EvalProject project;
        engine_error_set_up(project);
        const nlohmann::json result = engine_error_tool_result(project, row.tool, row.arguments);
        // A missing isError counts as false, so a result that doesn't mark itself as an error
        // fails here.
        EXPECT_EQ(result.value("isError", false), true) << row.tool;
        EXPECT_EQ(steady_text(result.at("content").at(0).value("text", "")), row.text) << row.tool;
    }
}

}  // namespace
}  // namespace plumewise::e2e
