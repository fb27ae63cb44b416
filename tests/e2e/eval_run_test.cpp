/*
 * Runs the plumewise `eval` commands end to end and checks what a user would see: the exit code,
 * the two output streams and the files of the run folder. A test writes its suite and the scenario
 * for an agent program into the fixture's project, runs the command, then reads back what was
 * recorded; the built-in agent talks to a scripted model instead. The project is the state that
 * runs within one test share, and gtest builds a fresh fixture for the next test. Where several
 * runs are looked up with `only_run`, the tests give them separate output folders or remove the
 * old one first.
 */
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "eval_project.hpp"
#include "optimization_project.hpp"
#include "plumewise/testing/scripted_model.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

// A file that cannot be opened gives an empty list, not an error, because the first getline
// already fails. A newline at the end adds no empty entry: "a\nb\n" and "a\nb" both give two
// lines.
std::vector<std::string> lines_of(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// ASSERT_EQ needs a function that returns void, and it leaves only this helper: after a failed git
// command the test is marked as failed but goes on with its next line.
void git(const EvalProject& project, std::vector<std::string> args) {
    // The `-c` options must stand before git's subcommand, so they go in at the front: {"add",
    // "."} becomes `git -c ... -c ... add .`. They give commits an identity without relying on a
    // git configuration on the machine.
    args.insert(args.begin(), {"git", "-c", "user.name=t", "-c", "user.email=t@example.com"});
    const auto result = testing::run_program({.argv = args, .env = project.environment(), .cwd = project.root()});
    ASSERT_EQ(result.exit_code, 0) << result.err;
}

class EvalRunTest : public ::testing::Test {
protected:
    void claude(const std::string& scenario) const { project_.agents().scenario("claude", scenario); }
    // Sets up the two agent programs that scenarios are written for. The missing-runtime test asks
    // for gemini, which must therefore stay out of this list.
    EvalProject project_{{"claude", "codex"}};
};

TEST_F(EvalRunTest, OutputSelectorsAndSelectionAreCheckedFirst) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // There is no project file here, so an error other than EVAL_CONFIG_MISSING shows that its
    // check runs before the project is looked up. The two EVAL_CONFIG_MISSING rows are the
    // counterpart: their options are in order, so the command gets as far as the lookup.
    const std::vector<Case> cases = {
        {{"eval", "validate", "--format", "grid"},
         "Error: Configuration error: Eval commands support only --format table or json (grid/xml are not implemented "
         "for eval output). Use --format json for machine-readable output."},
        {{"eval", "score", "--run-dir", ".", "--format", "xml"},
         "Error: Configuration error: Eval commands support only --format table or json (grid/xml are not implemented "
         "for eval output). Use --format json for machine-readable output."},
        {{"eval", "run", "--agent", "claude", "--output-dir", "out", "--json", "--format", "table"},
         "Error: Configuration error: --json and --format cannot be used together; use one output selector"},
        {{"eval", "validate"},
         "Error: Configuration error: EVAL_CONFIG_MISSING: No skill-project.toml found. Run 'plumewise project init' first."},
        {{"eval", "run", "--agent", "tarnex", "--output-dir", "out"},
         "Error: Configuration error: EVAL_CONFIG_MISSING: No skill-project.toml found. Run 'plumewise project init' first."},
        {{"eval", "run", "--agent", "claude", "--all", "--output-dir", "out"},
         "Error: Configuration error: RUNTIME_CONFLICTING_FLAGS: --agent and --all are mutually exclusive; use one or "
         "the other"},
        {{"eval", "run", "--output-dir", "out"},
         "Error: Configuration error: RUNTIME_NO_SELECTION: No runtime selected. Use --agent <id> or --all to specify a "
         "target runtime."},
    };
    // No project anywhere: the folder holds nothing.
    for (const Case& c : cases) {
        const auto result = project_.run(c.args);
        EXPECT_EQ(result.exit_code, 2) << c.error;
        EXPECT_EQ(last_line(result.err), c.error);
        // A refused command must not leave its output folder behind, whichever check stopped it.
        EXPECT_FALSE(fs::exists(project_.root() / "out")) << c.error;
    }
}

// An option of one value given twice keeps the general error and says in its hint which option.
TEST_F(EvalRunTest, AnOptionOfOneValueGivenTwiceIsNamedInTheHint) {
    // The second row mixes `--output-dir a` with `--output-dir=b`, so both spellings have to count
    // as the same option. The third row is the contrast: an unknown flag keeps its own error and
    // gets no hint about repetition.
    const struct {
        std::vector<std::string> args;
        std::string err;
    } rows[] = {
        {{"eval", "run", "--case", "a", "--case", "b"},
         "error[E012]: nested command path 'eval run' not found\n  hint: --case may be given once\n"},
        {{"eval", "run", "--agent", "claude", "--output-dir", "a", "--output-dir=b"},
         "error[E012]: nested command path 'eval run' not found\n  hint: --output-dir may be given once\n"},
        {{"eval", "run", "--bogus-flag", "x"},
         "error[E002]: unknown argument\n  hint: Use --help to see available arguments\n"},
    };
    for (const auto& row : rows) {
        const auto result = project_.run(row.args);
        // A command line that cannot be parsed exits with 1, while the configuration errors in the
        // other tests exit with 2.
        EXPECT_EQ(result.exit_code, 1) << row.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, row.err);
        // Folder `a` is the first value given for --output-dir, so this catches a run that took
        // the first value and started anyway.
        EXPECT_FALSE(fs::exists(project_.root() / "a"));
    }
}

TEST_F(EvalRunTest, RunsAnAgentProgramAndRecordsEveryTrial) {
    // The suite has to be written before `git add`, so that the commit holds it. Without a commit
    // there would be no HEAD whose hash the summary could record.
    project_.suite("c1,Say hi,false,\n");
    git(project_, {"init", "--quiet"});
    git(project_, {"add", "."});
    git(project_, {"commit", "--quiet", "-m", "suite"});
    const fs::path record = project_.agents().record_folder("claude");
    claude("record " + record.string() + "\nstdin all\n" + kClaudeSuccess);

    const auto result = project_.run({"eval", "run", "--agent", "claude", "--no-isolation", "--model", "m1",
                                      "--output-dir", "out"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const std::vector<std::string> argv = lines_of(record / "argv");
    // The first recorded argument is the program's own name, which depends on where it is
    // installed, so the comparison starts at the second one. The `-` after `-p` matches the prompt
    // arriving on standard input, which the next check confirms.
    EXPECT_EQ(std::vector<std::string>(argv.begin() + 1, argv.end()),
              (std::vector<std::string>{"-p", "-", "--dangerously-skip-permissions", "--model", "m1", "--output-format",
                                        "stream-json", "--verbose"}));
    // Compared whole, so a newline added after the prompt would fail here.
    EXPECT_EQ(read_file(record / "stdin"), "Say hi");
    EXPECT_NE(result.out.find("Eval run complete for agent 'claude': 1/1 passed\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("  isolation: off (--no-isolation) \u2014 scores reflect this machine's ambient skills\n"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("\n  result: PASSED\n"), std::string::npos) << result.out;
    EXPECT_NE(result.err.find("Running 1 eval case(s) with agent 'claude' (1 trial(s) per case)...\n  Running case 'c1'...\n"),
              std::string::npos)
        << result.err;

    const fs::path agent_dir = project_.only_run() / "claude";
    EXPECT_EQ(read_file(agent_dir / "c1/trial-1/stdout.txt"),
              "{\"type\":\"system\",\"subtype\":\"init\",\"version\":\"2.1.0\"}\n"
              "{\"type\":\"result\",\"subtype\":\"success\",\"is_error\":false,\"result\":\"done\"}\n");
    // This run works in the project folder itself because of --no-isolation, and no workspace diff
    // is recorded for it. The isolated counterpart is in
    // TheWorkspaceDiffShowsOnlyWhatTheAgentMade.
    EXPECT_FALSE(fs::exists(agent_dir / "c1/trial-1/workspace.diff"));
    EXPECT_TRUE(fs::exists(agent_dir / "c1/aggregated.json"));
    const auto summary = nlohmann::json::parse(read_file(agent_dir / "summary.json"));
    EXPECT_EQ(summary["model"], "m1");
    // A SHA-1 commit hash is 40 hex digits. The test checks only the length, since the hash
    // changes with the time of the commit.
    EXPECT_EQ(summary["skill_git_sha"].get<std::string>().size(), 40u);
    EXPECT_EQ(summary["suite_pass"], true);
}

// A shell, and an agent that runs one, takes PWD for the folder it works in.
TEST_F(EvalRunTest, TheAgentsPwdIsTheFolderItWorksIn) {
    project_.write("SKILL.md", "---\nname: deploy\ndescription: d\n---\n");
    project_.suite("c1,Say hi,false,\n");
    for (const bool isolated : {true, false}) {
        SCOPED_TRACE(isolated);
        // Each pass records into its own folder, so the second cannot pass by reading what the
        // first left.
        const fs::path record = project_.agents().record_folder(isolated ? "isolated" : "in-place");
        claude("record " + record.string() + "\nenv PWD\nstdin all\n" + kClaudeSuccess);
        testing::Environment env = project_.environment();
        // PWD starts out naming the home folder, which is wrong for both passes. The test can then
        // succeed only if the command sets PWD for the agent and does not hand on its own.
        env["PWD"] = project_.home().home().string();
        std::vector<std::string> args = {"eval", "run", "--agent", "claude", "--output-dir", "out"};
        if (!isolated) args.push_back("--no-isolation");
        const auto result = project_.run(args, env);
        ASSERT_EQ(result.exit_code, 0) << result.err;
        const std::string pwd = read_file(record / "env");
        ASSERT_TRUE(pwd.starts_with("PWD=")) << pwd;
        // Cuts off the four characters of "PWD=" and the newline at the end, five in all:
        // "PWD=/a\n" has 7 characters, so 2 are kept and the result is "/a".
        const fs::path named = pwd.substr(4, pwd.size() - 5);
        EXPECT_TRUE(named.is_absolute()) << named;
        // The isolated trial's folder is gone by now.
        EXPECT_EQ(fs::weakly_canonical(named), fs::weakly_canonical(read_file(record / "cwd")));
        // Isolated trials must work outside the project root and the others exactly in it, hence
        // one comparison of two truth values. weakly_canonical resolves links, so two spellings of
        // one folder compare equal, and unlike canonical it accepts a path that no longer exists.
        EXPECT_EQ(isolated, fs::weakly_canonical(named) != fs::weakly_canonical(project_.root())) << named;
        // Gives the second pass the same start as the first, with no output folder.
        fs::remove_all(project_.root() / "out");
    }
}

TEST_F(EvalRunTest, RefusesBadInputBeforeWritingAnything) {
    claude("stdin all\n" + kClaudeSuccess);
    struct Case {
        std::string cases;
        std::vector<std::string> options;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"c1,x,false,\n", {"--trials", "0"}, "EVAL_INVALID_TRIALS_CONFIG: trials must be in range [1, 1000], got 0"},
        {"c1,x,false,\n", {"--trials", "1001"}, "EVAL_INVALID_TRIALS_CONFIG: trials must be in range [1, 1000], got 1001"},
        {"c1,x,false,\n", {"--threshold", "1.5"}, "EVAL_INVALID_THRESHOLD: threshold must be in range [0.0, 1.0], got 1.5"},
        {"c1,x,false,a\n", {"--case", "nope"}, "No case found with id 'nope'"},
        {"c1,x,false,a\n", {"--case", "c1", "--tag", "x"}, "No cases found with tag 'x'"},
        {"../x,x,false,\n", {}, "EVAL_INVALID_CSV: Case id '../x' at line 2 is not a plain folder name"},
        {"summary.json,x,false,\n", {}, "EVAL_INVALID_CSV: Case id 'summary.json' at line 2 names a file of the run folder"},
        {"c1,x,false,\nworkspaces,x,false,\n", {},
         "EVAL_INVALID_CSV: Case id 'workspaces' at line 3 names a file of the run folder"},
        {"", {}, "EVAL_EMPTY_SUITE: suite '" + (project_.root() / "prompts.csv").string() + "' contains zero cases"},
    };
    for (const Case& c : cases) {
        project_.suite(c.cases);
        // --no-isolation keeps the missing SKILL.md from being the reason for a refusal, so each
        // row reaches the check it is meant for.
        std::vector<std::string> args = {"eval", "run", "--agent", "claude", "--no-isolation", "--output-dir", "out"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto result = project_.run(args);
        EXPECT_EQ(result.exit_code, 2) << c.error;
        EXPECT_EQ(last_line(result.err), "Error: Configuration error: " + c.error);
        // Checked after each row, because a folder left by one row would make the later ones fail
        // too.
        EXPECT_FALSE(fs::exists(project_.root() / "out")) << c.error;
    }

    // The upper end of the threshold range is allowed, and so is writing it as a whole number: 1
    // passes where 1.5 was refused above. One passing case out of one just meets it.
    project_.suite("c1,x,false,\n");
    const auto whole = project_.run({"eval", "run", "--agent", "claude", "--no-isolation", "--threshold", "1",
                                     "--output-dir", "out"});
    EXPECT_EQ(whole.exit_code, 0) << whole.err;
}

TEST_F(EvalRunTest, IsolationNeedsTheSkillAndASafeName) {
    claude("stdin all\n" + kClaudeSuccess);
    const std::string manifest = (project_.root() / "skill-project.toml").string();
    // No SKILL.md has been written yet, so a run with the default isolation has nothing to deploy.
    // The steps below remove one obstacle at a time: first the file is added, then the id is left
    // out, then it is given a bad value.
    project_.suite("c1,x,false,\n");
    const auto no_skill = project_.run({"eval", "run", "--agent", "claude", "--output-dir", "out"});
    EXPECT_EQ(no_skill.exit_code, 2);
    EXPECT_EQ(last_line(no_skill.err),
              "Error: Configuration error: EVAL_ISOLATION_NO_SKILL: eval runs isolated by default, which needs a "
              "SKILL.md next to '" + manifest +
                  "' to deploy as the skill under test. Add one, or pass --no-isolation to run against the ambient "
                  "agent environment.");

    project_.write("SKILL.md", "---\nname: deploy\ndescription: d\n---\n");
    // The last argument ends up as [metadata].id: empty here, which is reported as a missing id,
    // and `../x` in the next step.
    project_.suite("c1,x,false,\n", "", "");
    const auto no_id = project_.run({"eval", "run", "--agent", "claude", "--output-dir", "out"});
    EXPECT_EQ(last_line(no_id.err), "Error: Configuration error: EVAL_ISOLATION_NO_SKILL: isolation needs [metadata].id in '" +
                                        manifest + "' to name the skill under test. Add it, or pass --no-isolation.");

    project_.suite("c1,x,false,\n", "", "../x");
    const auto outside = project_.run({"eval", "run", "--agent", "claude", "--output-dir", "out"});
    EXPECT_EQ(outside.exit_code, 2);
    // Only the start of the message is fixed here. What matters is that the bad name is reported
    // under the isolation error and quoted as it was written.
    EXPECT_TRUE(last_line(outside.err).starts_with("Error: Configuration error: EVAL_ISOLATION_NO_SKILL: Invalid skill name '../x'"))
        << outside.err;
    EXPECT_FALSE(fs::exists(project_.root() / "out"));
    // Joined to the project root, `../x` would name a folder next to the project, so the test
    // looks there as well as for the output folder.
    EXPECT_FALSE(fs::exists(project_.root().parent_path() / "x"));
}

TEST_F(EvalRunTest, TheVerdictFollowsCiModeAndNoFail) {
    // The fourth case expects the skill to be used, which the stand-in never does.
    project_.suite("c1,x,false,\nc2,x,false,\nc3,x,false,\nc4,x,true,\n");
    claude("stdin all\n" + kClaudeSuccess);
    // The threshold equals the pass rate exactly: 3 of 4 cases pass, which is 0.75. This tests the
    // boundary, where reaching the threshold has to be enough.
    const std::vector<std::string> run = {"eval", "run", "--agent", "claude", "--no-isolation", "--output-dir", "out",
                                          "--threshold", "0.75"};
    // Copies the base arguments on each call, so the extra option of one run does not carry over
    // into the next.
    auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = run;
        args.insert(args.end(), extra.begin(), extra.end());
        return project_.run(args);
    };
    // With --ci the pass rate decides: 75% reaches 75%, so one failed case does not fail the
    // suite.
    const auto ci = with({"--ci"});
    EXPECT_EQ(ci.exit_code, 0) << ci.err;
    EXPECT_NE(ci.out.find("  result: PASSED (suite pass rate 75% \u2265 75% threshold)\n"), std::string::npos) << ci.out;

    // Without --ci a single failed case fails the suite, although the same threshold is given and
    // met. The threshold still appears in the error text.
    const auto plain = with({});
    EXPECT_EQ(plain.exit_code, 2);
    EXPECT_NE(plain.out.find("  result: FAILED (1 case(s) failed)\n"), std::string::npos) << plain.out;
    EXPECT_EQ(last_line(plain.err),
              "Error: Configuration error: Eval suite failed: 3/4 cases passed across 1 agent(s) (threshold=0.75)");

    // --no-fail changes the exit code to 0 for the same suite that has just exited with 2.
    const auto no_fail = with({"--no-fail"});
    EXPECT_EQ(no_fail.exit_code, 0) << no_fail.err;
}

TEST_F(EvalRunTest, TwoRuntimesInJsonModePrintOneArray) {
    project_.write("SKILL.md", "---\nname: deploy\ndescription: d\n---\n");
    project_.suite("c1,x,false,\n");
    claude("stdin all\n" + kClaudeSuccess);
    // Codex reports the end of a turn in its own event format, so it needs a scenario of its own
    // and cannot share the one for claude.
    project_.agents().scenario("codex", "stdin all\nout {\"type\":\"turn.completed\",\"usage\":{\"input_tokens\":3,"
                                        "\"output_tokens\":1}}\n");
    const auto result = project_.run({"eval", "run", "--agent", "claude", "--agent", "codex", "--output-dir", "out", "--json"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // Parses the whole of standard output, so a progress line or a second document printed there
    // would make the parse throw and fail the test.
    const auto document = nlohmann::json::parse(result.out);
    ASSERT_TRUE(document.is_array()) << result.out;
    ASSERT_EQ(document.size(), 2u);
    // The array follows the order in which the agents were given on the command line.
    EXPECT_EQ(document[0]["agent"], "claude");
    EXPECT_EQ(document[1]["agent"], "codex");
    EXPECT_EQ(document[0]["isolation"]["requested"], true);
    EXPECT_EQ(result.err.find("Running"), std::string::npos) << "JSON mode shows no progress";
}

TEST_F(EvalRunTest, ATrialPastItsTimeLimitFailsTheSuite) {
    project_.suite("c1,x,false,\n", "timeout_seconds = 1\n");
    // The scripted sleep has to outlast the 20-second bound below. If it were shorter, an agent
    // that was never stopped could still finish in time.
    claude("stdin all\nsleep 30000\n");
    const auto started = std::chrono::steady_clock::now();
    const auto result = project_.run({"eval", "run", "--agent", "claude", "--no-isolation", "--output-dir", "out"});
    // The limit for the case is 1 second. The wide margin allows for a slow machine, and the
    // steady clock is not affected by changes to the system time.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(last_line(result.err),
              "Error: Configuration error: Eval suite failed: 0/1 cases passed across 1 agent(s) (threshold=1)");
    // The command itself reports only the failed suite. The reason for the failure is kept in the
    // result of the trial.
    const auto trial = nlohmann::json::parse(read_file(project_.only_run() / "claude/c1/trial-1/result.json"));
    EXPECT_EQ(trial["error_message"], "EVAL_CASE_TIMEOUT: Case timed out after 1s");
}

TEST_F(EvalRunTest, ALargePromptTheAgentNeverReadsStillPasses) {
    // 300 * 1024 is 307200 bytes, well over the 65536 a Linux pipe holds by default. The prompt
    // therefore cannot all be handed over while the agent reads nothing, and the write is cut
    // short when the agent exits. That must neither hang the run nor fail it.
    project_.suite("c1," + std::string(300 * 1024, 'p') + ",false,\n");
    const std::string last = "{\"type\":\"result\",\"subtype\":\"success\",\"is_error\":false,\"result\":\"done\"}";
    // The scenario has no `stdin` line, so the agent leaves the prompt unread. `out-raw` writes
    // the reply without a newline at the end, so the comparison below also shows that an
    // unfinished last line is recorded, and with nothing added.
    claude("out-raw " + last + "\n");
    const auto result = project_.run({"eval", "run", "--agent", "claude", "--no-isolation", "--output-dir", "out"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(read_file(project_.only_run() / "claude/c1/trial-1/stdout.txt"), last);
}

TEST_F(EvalRunTest, TheBuiltInAgentRunsInProcess) {
    project_.write("SKILL.md", "---\nname: deploy\ndescription: d\n---\n");
    project_.suite("c1,Say hi,false,\n");
    // This first run relies on the project's environment having neither of the two API keys named
    // in the reason below. The second run adds one to its own copy of the environment.
    const auto no_key = project_.run({"eval", "run", "--agent", "tarnex", "--output-dir", "out"});
    EXPECT_EQ(no_key.exit_code, 2);
    const fs::path trial = project_.only_run() / "tarnex/c1/trial-1";
    EXPECT_EQ(nlohmann::json::parse(read_file(trial / "result.json"))["error_message"],
              "Agent execution failed: Failed to spawn process: built-in tarnex agent failed to start");
    const std::vector<std::string> trace = lines_of(trial / "trace.jsonl");
    // An ASSERT and not an EXPECT, since the next line reads the first element and must not do so
    // on an empty trace.
    ASSERT_EQ(trace.size(), 1u);
    const auto record = nlohmann::json::parse(trace[0]);
    EXPECT_EQ(record["seq"], 0);
    EXPECT_EQ(record["payload"]["type"], "raw_line");
    const std::string reason = "E_WENDLOOP_NO_API_KEY: API key not found (checked: OPENAI_API_KEY, TARNEX_API_KEY)";
    EXPECT_EQ(record["payload"]["line"], reason) << trace[0];
    // Said once, after the run's lines and before the run's error.
    const std::string said = "eval: every trial of 'tarnex' failed to start: " + reason + "\n";
    // Finds the message once, then searches again from one character further on: a second hit
    // would mean it was printed twice. What follows the first hit must begin with the run's own
    // error.
    const std::size_t at = no_key.err.find(said);
    ASSERT_NE(at, std::string::npos) << no_key.err;
    EXPECT_EQ(no_key.err.find(said, at + 1), std::string::npos) << no_key.err;
    EXPECT_TRUE(no_key.err.substr(at + said.size()).starts_with("Error: ")) << no_key.err;

    testing::ScriptedModel model;
    // The reply comes as server-sent events: a piece of text that also ends the turn, then the
    // token counts with an empty list of choices, then the end mark. It calls no tool, so the
    // trial is over after this one request, as the count of calls below confirms.
    model.enqueue(testing::ScriptedReply::sse({R"({"choices":[{"delta":{"content":"hi"},"finish_reason":"stop"}]})",
                                               R"({"choices":[],"usage":{"prompt_tokens":5,"completion_tokens":1}})",
                                               "[DONE]"}));
    testing::Environment env = project_.environment();
    // The address is known only once the scripted model exists, so the environment is built after
    // it. The model must also stay in scope until the run has ended.
    env["TARNEX_LLM_URL"] = model.base_url();
    env["OPENAI_API_KEY"] = "test-key";
    // Removes the run that failed to start, so the second one begins without an output folder.
    fs::remove_all(project_.root() / "out");
    const auto passed = project_.run({"eval", "run", "--agent", "tarnex", "--output-dir", "out"}, env);
    EXPECT_EQ(passed.exit_code, 0) << passed.err << passed.out;
    EXPECT_EQ(model.calls(), 1u);
    // The trial's session stays out of the user's session history.
    EXPECT_FALSE(fs::exists(project_.home().home() / ".tarnex/sessions"));
}

// Picks the lines that begin with "listed " and drops that prefix of 7 characters: "listed
// refs/a.md" gives "refs/a.md". Other lines, such as the agent's JSON events, are skipped. The
// order of the output is kept, so a caller's expected list has to follow it.
std::vector<std::string> listed_files(const fs::path& stdout_file) {
    std::vector<std::string> files;
    for (const std::string& line : lines_of(stdout_file))
        if (line.starts_with("listed ")) files.push_back(line.substr(7));
    return files;
}

// Counts files at any depth but not folders. A link to a file counts too, because is_regular_file
// follows links. A folder that does not exist makes the iterator throw, so a missing run cannot
// pass as zero files.
std::uintmax_t files_below(const fs::path& folder) {
    std::uintmax_t count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) count += entry.is_regular_file() ? 1 : 0;
    return count;
}

TEST_F(EvalRunTest, TheWorkspaceDiffShowsOnlyWhatTheAgentMade) {
    project_.write("SKILL.md", "---\nname: deploy\ndescription: d\n---\n");
    // Called for the project file it sets up. It has to come before the next line, which replaces
    // the suite with one that has a workspace_subdir column.
    project_.suite("");
    project_.write("prompts.csv", "id,prompt,should_trigger,workspace_subdir\nc1,do it,false,fx\nc2,do it,false,\n");
    project_.write("fx/f.txt", "fixture\n");
    // The agent writes to a relative path, so the file lands in the folder the trial works in:
    // `fx` for c1 and the workspace root for c2. The diff names both from the workspace root, as
    // `fx/made.txt` and `made.txt`.
    claude("stdin all\nwrite made.txt made\\n\n" + kClaudeSuccess);
    const auto result = project_.run({"eval", "run", "--agent", "claude", "--output-dir", "out"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const fs::path agent_dir = project_.only_run() / "claude";
    const struct {
        const char* case_id;
        std::string diff;
    } rows[] = {
        {"c1", "--- /dev/null\n+++ b/fx/made.txt\n@@ -0,0 +1 @@\n+made\n"},
        {"c2", "--- /dev/null\n+++ b/made.txt\n@@ -0,0 +1 @@\n+made\n"},
    };
    for (const auto& row : rows) {
        // Compared whole, so the diff must not mention files that were there before the agent
        // started, such as `fx/f.txt` or the deployed skill.
        EXPECT_EQ(read_file(agent_dir / row.case_id / "trial-1/workspace.diff"), row.diff) << row.case_id;
    }
}

// The graded agent gets the skill as it ships: no answer key, no earlier runs.
// A skill kept at the project's root beside its evaluation, as the README's sections leave it:
// the suite and checks in evals/ with an answer key, judge prompts in prompts/, the optimisation
// configuration, earlier runs under other names and at every stage, an optimisation run folder
// and scorecards, one of them the page `eval scorecard` makes. The trial's skill folder holds the
// skill alone, its own files that look like the evaluation's included, and no folder the
// leave-outs emptied.
TEST_F(EvalRunTest, AnIsolatedTrialsSkillFolderHoldsNothingOfTheEvaluation) {
    project_.write("SKILL.md", "---\nname: deploy\ndescription: >-\n  Deploys the service\n  on request.\nmetadata:\n"
                               "  owner: ops\n---\n# Deploy\n");
    project_.write("refs/a.md", "reference\n");
    project_.write("scripts/run.sh", "echo hi\n");
    // Has the name of a run's summary file but belongs to the skill, so it has to show up in the
    // listing at the end. Leaving files out by name alone would lose it.
    project_.write("docs/summary.json", "{\"title\": \"the skill's own summary\"}\n");
    project_.write(".plumewise/state", "x\n");
    fs::create_directories(project_.root() / "assets");  // empty as shipped, so copied empty
    project_.write("evals/answer-key.txt", "deployed\n");
    project_.write("evals/prompts.csv", "id,prompt,should_trigger\nc1,do it,false\n");
    project_.write("evals/optimize.csv", "id,prompt,should_trigger,split\nt1,do it,true,train\ns1,do it,true,selection\n");
    project_.write("prompts/judge.md", "Judge {{final_answer}}\n");
    project_.write("evals/checks.toml", "[[judge]]\nname = \"q\"\nmodel = \"m\"\nprompt_file = \"../prompts/judge.md\"\n"
                                        "[[judge.criterion]]\nname = \"good\"\nkind = \"bool\"\ndescription = \"d\"\n");
    // Written by hand because the suite and the checks are in evals/ here, so the project file has
    // to point at them.
    project_.write("skill-project.toml", "[metadata]\nid = \"deploy\"\n\n[tool.plumewise.eval]\n"
                                         "prompts = \"evals/prompts.csv\"\nchecks = \"evals/checks.toml\"\n");
    const OptimizeToml optimisation = OptimizeToml()
                                          .set("skill_name", "\"deploy\"")
                                          .set("suite", "\"evals/optimize.csv\"")
                                          .set("checks", "\"evals/checks.toml\"")
                                          .set("out_dir", "\"optimization-runs\"");
    project_.write("optimize.toml", optimisation.text());
    git(project_, {"init", "--quiet"});
    claude("stdin all\n" + kClaudeSuccess);
    // Makes a real run folder to copy from, so the earlier material below has the layout the
    // program itself writes.
    ASSERT_EQ(project_.run({"eval", "run", "--agent", "claude", "--output-dir", "runs-a"}).exit_code, 0);

    // Earlier material under names of the user's choosing, at every stage a run can reach.
    const fs::path earlier = project_.only_run("runs-a");
    // fs::copy does not create missing parent folders of its target, so these two are made first.
    for (const char* folder : {"archive", "partial"}) fs::create_directories(project_.root() / folder);
    fs::copy(earlier, project_.root() / "archive/baseline", fs::copy_options::recursive);
    fs::copy(earlier, project_.root() / "partial" / earlier.filename(), fs::copy_options::recursive);
    // Without its summary this copy looks like a run that was stopped before it finished. It still
    // has to be recognised and left out.
    fs::remove(project_.root() / "partial" / earlier.filename() / "claude/summary.json");
    const fs::path killed = project_.root() / "killed/run/claude/c1/trial-1";
    // The earliest stage: the trial's files exist only under temporary names, so there is no
    // finished file to recognise the run by.
    project_.write("killed/run/claude/c1/trial-1/trace.jsonl.tmp.999999-1.0", "{\"seq\":0");
    project_.write("killed/run/claude/c1/trial-1/stdout.txt.tmp.999999-1.1", "partial");
    // Works on a copy of `optimisation`, whose suite, checks and skill now name files inside the
    // run folder. The configuration written at the project's root is not changed.
    project_.write("optimization-runs/2026-01-01T00-00-00Z/optimize.toml",
                   OptimizeToml(optimisation).set("skill", "\"skill.md\"").set("suite", "\"suite.csv\"")
                       .set("checks", "\"checks.toml\"").text());
    project_.write("optimization-runs/2026-01-01T00-00-00Z/skill.md", "# Deploy\n");
    // The two folders under tuning/ hold different remains of an optimisation run: the first a
    // state file and a best skill, the second nothing but a history.
    project_.write("tuning/first/runtime_state.json", runtime_state_json(0));
    project_.write("tuning/first/best_skill.md", "# Deploy\n");
    project_.write("tuning/second/history.json",
                   R"([{"accepted": true, "epoch": 0, "global_step": 0, "hash_after": "a", "hash_before": "b"}])");
    project_.write("reports/scorecard.json", "{\"schema\": \"plumewise.scorecard/1\", \"cards\": []}\n");
    project_.write("m.toml", "[[metric]]\nname = \"trigger\"\nkind = \"check_rate\"\nchecks = [\"skill_invoked\"]\n"
                             "min_rate = 0.5\n");
    // The page goes to standard output and is saved from there, so the project holds a scorecard
    // the program made itself. With --no-fail the exit code does not depend on whether the metric
    // reaches its minimum.
    const auto page = project_.run({"eval", "scorecard", "--root", "runs-a", "--metrics", "m.toml", "--format", "html",
                                    "--no-fail"});
    ASSERT_EQ(page.exit_code, 0) << page.err;
    project_.write("scorecard.html", page.out);
    // The skill's own files that only look like the evaluation's: a lone trial result among its
    // examples, and a page about the scorecard format that names its schema.
    fs::create_directories(project_.root() / "examples");
    fs::copy_file(earlier / "claude/c1/trial-1/result.json", project_.root() / "examples/result.json");
    project_.write("examples/notes.md", "What a trial records.\n");
    project_.write("docs/report-format.html", "<p>Scorecards carry <code>plumewise.scorecard/1</code>:</p>\n"
                                              "<script type=\"application/json\">{\"schema\": \"plumewise.scorecard/1\"}"
                                              "</script>\n");

    // The agent now lists its skill folder, then runs `find` to print each empty folder on a line
    // that starts with "empty ". Both go to its output, and so into the stdout.txt read below.
    claude("stdin all\nlist .claude/skills/deploy\nsh find .claude/skills/deploy -type d -empty -printf 'empty %p\\n'\n" +
           kClaudeSuccess);
    const auto result = project_.run({"eval", "run", "--agent", "claude", "--output-dir", "eval-runs"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const fs::path listing = project_.only_run("eval-runs") / "claude/c1/trial-1/stdout.txt";
    // The list is exact in both directions. Nothing from evals/, prompts/ or the earlier runs may
    // appear, and nothing of the skill's own may be missing. The metrics file `m.toml` and
    // `skill-project.toml` are copied along, while `optimize.toml` is not.
    EXPECT_EQ(listed_files(listing),
              (std::vector<std::string>{"SKILL.md", "docs/report-format.html", "docs/summary.json", "examples/notes.md",
                                        "examples/result.json", "m.toml", "refs/a.md", "scripts/run.sh",
                                        "skill-project.toml"}));
    // Searches the whole output and not just the "listed" lines, so the page may not turn up in
    // another form either.
    EXPECT_EQ(read_file(project_.only_run("eval-runs") / "claude/c1/trial-1/stdout.txt").find("scorecard.html"),
              std::string::npos);
    std::vector<std::string> empty;
    for (const std::string& line : lines_of(listing)) {
        if (line.starts_with("empty ")) empty.push_back(line);
    }
    // `assets` was empty from the start and must stay. Folders such as `archive` and `reports`
    // held only material that is left out, so they must not remain as empty shells.
    EXPECT_EQ(empty, std::vector<std::string>{"empty .claude/skills/deploy/assets"}) << read_file(listing);
    EXPECT_TRUE(fs::exists(killed)) << "the project's own files stay where they are";
}

TEST_F(EvalRunTest, RunsKeptInsideTheProjectAreNeverCopiedIntoLaterRuns) {
    project_.write("SKILL.md", "---\nname: deploy\ndescription: d\n---\n");
    // The stand-in never uses the skill, so the case fails and its workspace is retained.
    project_.suite("c1,x,true,\n");
    project_.write("m.toml", "[[metric]]\nname = \"trigger\"\nkind = \"check_rate\"\nchecks = [\"skill_invoked\"]\n"
                             "min_rate = 0.5\n");
    claude("stdin all\n" + kClaudeSuccess);
    // All three output folders lie inside the project, so each later run finds the earlier ones
    // beside SKILL.md when it copies the skill.
    const std::vector<std::string> outputs = {"runs-a", "runs-b", "runs-c"};
    for (const std::string& output : outputs) {
        const auto result = project_.run({"eval", "run", "--agent", "claude", "--output-dir", output});
        ASSERT_EQ(result.exit_code, 2) << result.err;
        // The rest of the test depends on the retained workspace. If it were missing, there would
        // be no copy of the skill in which earlier runs could turn up.
        ASSERT_TRUE(fs::is_directory(project_.only_run(output) / "claude/workspaces/workspace-c1")) << output;
    }
    for (const std::string& output : outputs) {
        // Each run does the same work, so the counts must agree. If the copied skill took earlier
        // runs along, `runs-b` would hold the files of `runs-a` as well and `runs-c` more still.
        EXPECT_EQ(files_below(project_.root() / output), files_below(project_.root() / outputs[0])) << output;
        // The scorecard searches below its root for runs, so a copied run would raise the counts
        // above one.
        const auto card = project_.run({"eval", "scorecard", "--root", output, "--metrics", "m.toml", "--no-fail"});
        EXPECT_NE(card.out.find("  1 run(s), 1 case(s), 1 trial(s)"), std::string::npos) << output << card.out;
    }

    // A copy left by an older version inside a retained workspace counts for nothing.
    const fs::path run = project_.only_run("runs-c");
    // Builds the path an earlier run would have if it had been copied along with the skill: the
    // workspace's skill folder, then the output folder, the run's name and the agent.
    const fs::path copied = run / "claude/workspaces/workspace-c1/.claude/skills/deploy/runs-a" / run.filename() / "claude";
    fs::create_directories(copied);
    fs::copy_file(run / "claude/summary.json", copied / "summary.json");
    const auto card = project_.run({"eval", "scorecard", "--root", "runs-c", "--metrics", "m.toml", "--no-fail"});
    EXPECT_NE(card.out.find("  1 run(s), 1 case(s), 1 trial(s)"), std::string::npos) << card.out;
}

/// The built-in agent's streamed reply: a call of `tool` with `arguments`, or a closing text.
testing::ScriptedReply builtin_call(const std::string& tool = "", const nlohmann::json& arguments = {}) {
    return testing::ScriptedReply::streamed_turn(tool, arguments.dump());
}

/// A call of `read_skill` for `skill`, or a closing text.
testing::ScriptedReply builtin_turn(const std::string& skill = "") {
    // The nested braces make a JSON object, because nlohmann::json reads a list of pairs that
    // start with a string that way: the arguments become {"skill_name":"deploy"}.
    return skill.empty() ? builtin_call() : builtin_call("read_skill", {{"skill_name", skill}});
}

TEST_F(EvalRunTest, TheBuiltInAgentsReadSkillIsSeenAsUsingTheSkill) {
    project_.write("SKILL.md", "---\nname: deploy\ndescription: d\n---\nSay hello.\n");
    project_.suite("wanted,Greet,true,\nunwanted,Greet,false,\n");
    testing::ScriptedModel model;
    // Each trial takes two replies, first the tool call and then the closing text. Two cases with
    // one trial each use four, which is the number of calls checked below. Both trials get the
    // same replies, so only what the suite expects can make their results differ.
    for (int trial = 0; trial < 2; ++trial) {
        model.enqueue(builtin_turn("deploy"));
        model.enqueue(builtin_turn());
    }
    testing::Environment env = project_.environment();
    env["TARNEX_LLM_URL"] = model.base_url();
    env["OPENAI_API_KEY"] = "test-key";
    const auto result = project_.run({"eval", "run", "--agent", "tarnex", "--output-dir", "out"}, env);
    // One of the two cases has to fail, since both use the skill and only `wanted` expects that.
    // The suite therefore fails as a whole.
    EXPECT_EQ(result.exit_code, 2) << result.err;
    EXPECT_EQ(model.calls(), 4u);
    const fs::path agent_dir = project_.only_run() / "tarnex";
    const auto wanted = nlohmann::json::parse(read_file(agent_dir / "wanted/trial-1/result.json"));
    EXPECT_EQ(wanted["status"], "passed") << wanted.dump(2);
    const auto unwanted = nlohmann::json::parse(read_file(agent_dir / "unwanted/trial-1/result.json"));
    EXPECT_EQ(unwanted["status"], "failed");
    // Named where the failed trial's workspace is kept, not in the scratch place it left.
    EXPECT_EQ(unwanted["check_results"][0]["message"],
              "Skill invocation '" + unwanted["retained_workspace"].get<std::string>() +
                  "/.tarnex/skills/deploy' found but was not expected");
    // If the recorded path is absolute, `/` drops the project root and uses that path alone, so
    // the check holds for a relative and an absolute path.
    EXPECT_TRUE(fs::is_directory(project_.root() / unwanted["retained_workspace"].get<std::string>() /
                                 ".tarnex/skills/deploy"));
}

TEST_F(EvalRunTest, TheBuiltInAgentReadingItsSkillByARelativePathIsSeenAsUsingIt) {
    project_.skill_suite("wanted,Greet,true,\nunwanted,Greet,false,\n");
    // Paths are compared once tidied up: `./.tarnex//skills/other/../deploy/` comes down to
    // `.tarnex/skills/deploy/`. Whole folder names have to match, so `deployment` does not count
    // although it begins with `deploy`. In the last row the first folder is called `cat .tarnex`,
    // so text that merely contains the path does not count either.
    const struct {
        nlohmann::json arguments;
        bool seen;
    } rows[] = {
        {{{"path", ".tarnex/skills/deploy/SKILL.md"}}, true},
        {{{"path", "./.tarnex//skills/other/../deploy/"}}, true},
        {{{"path", "notes/../.tarnex/skills/deploy/references/steps.md"}}, true},
        {{{"path", ".tarnex/skills/deployment/SKILL.md"}}, false},
        {{{"path", "cat .tarnex/skills/deploy/SKILL.md"}}, false},
    };
    for (const auto& row : rows) {
        // A new model for each row starts the call count at zero, so the four calls checked below
        // belong to this row alone.
        testing::ScriptedModel model;
        for (int trial = 0; trial < 2; ++trial) {
            model.enqueue(builtin_call("read_file", row.arguments));
            model.enqueue(builtin_call());
        }
        testing::Environment env = project_.environment();
        env["TARNEX_LLM_URL"] = model.base_url();
        env["OPENAI_API_KEY"] = "test-key";
        // One of the two cases fails in each row, whichever way the path is judged. --no-fail
        // keeps the exit code at 0, so a different code points to another problem.
        const auto result = project_.run({"eval", "run", "--agent", "tarnex", "--output-dir", "out", "--no-fail"}, env);
        EXPECT_EQ(result.exit_code, 0) << row.arguments.dump() << result.err;
        EXPECT_EQ(model.calls(), 4u);
        const fs::path agent_dir = project_.only_run() / "tarnex";
        const auto wanted = nlohmann::json::parse(read_file(agent_dir / "wanted/trial-1/result.json"));
        const auto unwanted = nlohmann::json::parse(read_file(agent_dir / "unwanted/trial-1/result.json"));
        // The two cases mirror each other: when the read counts as using the skill, `wanted`
        // passes and `unwanted` fails, and otherwise the reverse.
        EXPECT_EQ(wanted["status"], row.seen ? "passed" : "failed") << row.arguments.dump();
        EXPECT_EQ(unwanted["status"], row.seen ? "failed" : "passed") << row.arguments.dump();
        // The failed trial names its skill where its workspace is kept.
        const auto& failed = row.seen ? unwanted : wanted;
        EXPECT_EQ(failed["check_results"][0]["message"],
                  "Skill invocation '" + failed["retained_workspace"].get<std::string>() + "/.tarnex/skills/deploy' " +
                      (row.seen ? "found but was not expected" : "not found"))
            << row.arguments.dump();

        // The re-score sees it the same way.
        const auto rescored = project_.run({"eval", "score", "--run-dir", agent_dir.string(), "--no-fail"}, env);
        EXPECT_EQ(rescored.exit_code, 0) << rescored.err;
        // The total is 1/2 in each row because exactly one case passes whether or not the skill
        // was seen.
        EXPECT_EQ(rescored.out, "Re-scoring complete\n\n  result: FAILED\n  cases: 1/2 passed\n") << row.arguments.dump();
        // Leaves no earlier run behind, so `only_run` in the next row finds just the one made
        // there.
        fs::remove_all(project_.root() / "out");
    }
}

TEST_F(EvalRunTest, AMissingRuntimeRecordsErroredTrialsWhenTheProjectAllowsIt) {
    project_.write("SKILL.md", "---\nname: deploy\ndescription: d\n---\n");
    // A check every runtime can score: gemini decodes no tool use, so the implicit one would drop it.
    project_.write("checks.toml", "[[check]]\nname = \"skill_invoked\"\nexpected = false\nrequired = false\n");
    claude("stdin all\n" + kClaudeSuccess);
    const std::vector<std::string> args = {"eval", "run", "--agent", "claude", "--agent", "gemini", "--output-dir", "out"};

    // The setting fail_on_missing_agent is left at its default here, and the default is strict:
    // one missing runtime stops the whole command, claude's share included, before anything is
    // written.
    project_.suite("c1,x,false,\n", "checks = \"checks.toml\"\n");
    const auto strict = project_.run(args);
    EXPECT_EQ(strict.exit_code, 2);
    EXPECT_TRUE(last_line(strict.err).starts_with(
        "Error: Configuration error: RUNTIME_UNKNOWN_ID: Unknown runtime ID(s): gemini. Available: claude, "))
        << strict.err;
    // Also needed further down: since the strict run left nothing, `only_run` finds just the
    // lenient one.
    EXPECT_FALSE(fs::exists(project_.root() / "out"));

    project_.suite("c1,x,false,\n", "checks = \"checks.toml\"\nfail_on_missing_agent = false\n");
    const auto lenient = project_.run(args);
    // Allowing a missing agent lets the run go ahead but does not count its trials as passed.
    // Claude's case passes and gemini's ends in an error, so 1 of 2 is below the threshold of 1.
    EXPECT_EQ(lenient.exit_code, 2) << lenient.err;
    EXPECT_EQ(last_line(lenient.err),
              "Error: Configuration error: Eval suite failed: 1/2 cases passed across 2 agent(s) (threshold=1)");
    const fs::path run = project_.only_run();
    EXPECT_EQ(nlohmann::json::parse(read_file(run / "claude/c1/trial-1/result.json"))["status"], "passed");
    const auto gemini = nlohmann::json::parse(read_file(run / "gemini/c1/trial-1/result.json"));
    EXPECT_EQ(gemini["status"], "error");
    EXPECT_FALSE(gemini["error_message"].is_null());
}

TEST_F(EvalRunTest, CtrlCEndsTheRunningAgentsAndExitsWith130) {
    project_.suite("c1,x,false,\n");
    // The pid file and the log are kept in the home folder, outside the project the run works on.
    const fs::path grandchild = project_.home().home() / "grandchild.pid";
    // The agent starts a child of its own and then sleeps, so there are two generations to end.
    // Both would run far longer than the test allows, so they are gone in time only if something
    // ends them.
    claude("stdin all\ngrandchild 60000 " + grandchild.string() + "\nsleep 60000\n");
    // Started in the background because the test has to send a signal while the command is still
    // running.
    testing::BackgroundProgram run({plumewise_binary(), "eval", "run", "--agent", "claude", "--no-isolation",
                                    "--output-dir", "out"},
                                   project_.environment(), project_.home().home() / "run.log", false, project_.root());
    // Waits for the agent to be running: the pid file is its first act.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The file can exist for a moment before the pid is written to it, so the loop also waits for
    // content. Without that, stoi below could be given an empty string and throw.
    while (!fs::exists(grandchild) || read_file(grandchild).empty()) {
        ASSERT_LT(std::chrono::steady_clock::now(), give_up) << read_file(project_.home().home() / "run.log");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const int agent_child = std::stoi(read_file(grandchild));
    ::kill(run.pid(), SIGINT);
    // The run has to end before its exit code can be read. The signal goes to this one process and
    // not to its group, unlike Ctrl-C in a terminal, so the agent's processes do not receive it
    // directly and ending them is left to the command.
    EXPECT_TRUE(run.ends_within(std::chrono::seconds(10))) << read_file(project_.home().home() / "run.log");
    // 130 is the shell's convention for a program ended by SIGINT: 128 plus the signal number 2.
    EXPECT_EQ(run.exit_code(), 130) << read_file(project_.home().home() / "run.log");
    // Checks the agent's child and not only the agent, since ending just the direct child would
    // leave this process running on its own.
    EXPECT_TRUE(testing::process_ends_soon(agent_child));
}

}  // namespace
}  // namespace plumewise::e2e
