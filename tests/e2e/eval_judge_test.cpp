/*
 * Drives judging from the command line: `eval judge` on a finished run, `eval run --judge`, and
 * the validate, score and scorecard commands that touch the same data. A scripted agent makes the
 * runs and a scripted model stands in as the judge's endpoint, so no real model is asked. A test
 * typically queues the model's replies, makes a run, has it judged, then compares the output, exit
 * status, recorded files and the number of requests the model got. Replies must be queued before
 * the command that needs them, and the request count adds up over a whole test.
 */
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "eval_project.hpp"
#include "plumewise/testing/pty_run.hpp"
#include "plumewise/testing/scripted_model.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

/// The error a trial's latest judgment recorded.
std::optional<std::string> judgment_error(const std::string& run_dir) {
    // `run_dir` is the agent's folder, as run() returns it, not the time-stamped folder above.
    // Only case c1's first trial is read.
    const auto judgments = nlohmann::json::parse(read_file(fs::path(run_dir) / "c1/trial-1/judgments.json"));
    // The file holds an array with the newest judgment last. It must have at least one entry, as
    // back() on an empty array is undefined.
    const nlohmann::json& last = judgments.back();
    // A missing or null "error" gives nullopt, which is different from an error recorded as an
    // empty string.
    if (!last.contains("error") || !last["error"].is_string()) return std::nullopt;
    return last["error"].get<std::string>();
}

// Holds one project and one scripted judge endpoint. GoogleTest builds a new fixture for each
// test, so request counts, queued replies and files don't carry over from one test to the next.
class EvalJudgeTest : public ::testing::Test {
protected:
    // Leaves a project whose single case has one judge, "quality", asking one yes-or-no question.
    // Tests that need other judges or cases write over them.
    EvalJudgeTest() {
        project_.agents().scenario("claude", "stdin all\n" + kClaudeSuccess);
        project_.suite("c1,Say hi,false,\n", "checks = \"checks.toml\"\n");
        // The judge has no min_score, so its score is advisory and can't fail a trial. The doubled
        // backslashes reach the TOML file as \n, which TOML reads as a newline; the first test
        // finds that newline, escaped again, in the request's JSON.
        judges("[[judge]]\nname = \"quality\"\nmodel = \"judge-model\"\nbase_url = \"" + model_.base_url() +
               "\"\nprompt = \"Rubric:\\n{{rubric}}\\n{{output_contract}}\"\n"
               "[[judge.criterion]]\nname = \"good\"\nkind = \"bool\"\ndescription = \"Is it good?\"\n");
    }
    // Replaces the whole checks file. Called between run() and judge(), it changes which judges
    // the finished run meets, because `eval judge` reads the file anew.
    void judges(const std::string& text) const { project_.write("checks.toml", text); }
    /// A reply judging "good" with reasoning `reasoning`, as bare JSON or inside a ```json fence.
    void answer(bool good, const std::string& reasoning = "r", bool fenced = false) {
        // Dumped to a string because a chat completion carries the model's answer as text, not as
        // nested JSON.
        const std::string reply =
            nlohmann::json{{"criteria", {{{"name", "good"}, {"reasoning", reasoning}, {"answer", good}}}}}.dump();
        // Queues one chat completion, enough for one judgment; a test with more judgments must
        // call this once for each. Its usage of 100 and 20 tokens is the source of the 100, 20 and
        // 120 in the expected outputs. The fenced form also puts a word before the fence, so the
        // reader has to find the JSON inside the text.
        model_.enqueue(testing::ScriptedReply::json(
            nlohmann::json{{"choices", {{{"message", {{"role", "assistant"},
                                                      {"content", fenced ? "Verdict:\n```json\n" + reply + "\n```\n" : reply}}},
                                         {"finish_reason", "stop"}}}},
                           {"usage", {{"prompt_tokens", 100}, {"completion_tokens", 20}}}}
                .dump()));
    }
    // The project's own environment has no API key, which the test of judges that cannot run
    // relies on. Commands that ask the judge take this one.
    testing::Environment env() const {
        testing::Environment env = project_.environment();
        env["OPENAI_API_KEY"] = "test-key";
        return env;
    }
    /// The agent folder of a finished claude run.
    std::string run() const {
        // Runs without --judge and so without a key. The output folder has a fixed name and the
        // result is looked up as the only run in it, so a test that runs again removes "out"
        // first.
        const auto result = project_.run({"eval", "run", "--agent", "claude", "--no-isolation", "--output-dir", "out"});
        EXPECT_EQ(result.exit_code, 0) << result.err;
        return (project_.only_run() / "claude").string();
    }
    // `extra` goes after the fixed arguments. The exit status is left to the caller, since many
    // tests expect a refusal.
    testing::ProgramResult judge(const std::string& run_dir, std::vector<std::string> extra = {}) const {
        std::vector<std::string> args = {"eval", "judge", "--run-dir", run_dir};
        args.insert(args.end(), extra.begin(), extra.end());
        return project_.run(args, env());
    }
    // Members are built in this order before the constructor's body, which puts the model's
    // address into the project's checks file.
    testing::ScriptedModel model_;
    EvalProject project_{{"claude"}};
};

// Only one reply is queued for two judge commands. The second must find the first one's record and
// send nothing, which shows as cached: 1 and an unchanged request count.
TEST_F(EvalJudgeTest, JudgesARunOnceAndAnswersTheSameRequestFromItsRecord) {
    const std::string run_dir = run();
    answer(true);
    const auto first = judge(run_dir);
    EXPECT_EQ(first.exit_code, 0) << first.err;
    // Compared as a whole, so a changed or added line fails. One case with one trial and one judge
    // makes the single judgment, and 120 is the sum of the 100 and 20 tokens in the scripted
    // reply.
    EXPECT_EQ(first.out, "Judging complete\n  run_dir: " + run_dir +
                             "\n  judges: quality\n  judged: 1 \u00b7 cached: 0 \u00b7 skipped (errored trials): 0 "
                             "\u00b7 judge errors: 0\n  judge tokens: 100 in / 20 out / 120 total\n  result: PASSED\n");
    ASSERT_EQ(model_.calls(), 1u);
    const auto request = model_.requests()[0];
    // The start and the end of the body are checked apart, which leaves the wording of the rubric
    // between them free.
    EXPECT_TRUE(request.body.starts_with(
        R"({"model":"judge-model","messages":[{"role":"user","content":"Rubric:\n)"))
        << request.body;
    // The judge declares none of these settings, so they are the defaults it is asked with.
    EXPECT_TRUE(request.body.ends_with(R"("}],"temperature":0.0,"max_tokens":4096,"stream":false})")) << request.body;
    EXPECT_EQ(request.header("Authorization"), "Bearer test-key");

    const std::string judgments = read_file(fs::path(run_dir) / "c1/trial-1/judgments.json");
    EXPECT_NE(judgments.find("\"schema\": \"tarnex.judgment/1\""), std::string::npos) << judgments;
    // The key may be sent in the Authorization header, but must not be written to the record or
    // printed.
    EXPECT_EQ(judgments.find("test-key"), std::string::npos);
    // One sum checks two searches. npos is the largest size_t, so both sides wrap round to npos -
    // 1; had one search found the key at a position p, the sum would be p - 1 and the check would
    // fail.
    EXPECT_EQ(first.out.find("test-key") + first.err.find("test-key"), 2 * std::string::npos);
    // A yes to the only criterion scores 1.000. "advisory" follows from the judge having no
    // min_score.
    EXPECT_NE(read_file(fs::path(run_dir) / "c1/trial-1/result.json").find("judge 'quality' scored 1.000 (advisory)"),
              std::string::npos);

    const auto again = judge(run_dir);
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_NE(again.out.find("  judged: 0 \u00b7 cached: 1 \u00b7 skipped (errored trials): 0 \u00b7 judge errors: 0\n"),
              std::string::npos)
        << again.out;
    EXPECT_EQ(model_.calls(), 1u);
}

// No reply is queued, and the summary is kept from before, so a refusal that came too late would
// show as a changed file, a judgments file or a request.
TEST_F(EvalJudgeTest, RefusesBadOptionsBeforeReadingTheRun) {
    const std::string run_dir = run();
    const std::string summary = read_file(fs::path(run_dir) / "summary.json");
    // The nearest values outside the accepted range of 1 to 1000, one on each side.
    for (const char* parallel : {"0", "1001"}) {
        const auto result = judge(run_dir, {"--judge-parallel", parallel});
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_EQ(last_line(result.err),
                  std::string("Error: Configuration error: EVAL_JUDGE_PARALLEL_INVALID: --judge-parallel must be between "
                              "1 and 1000, got ") + parallel);
    }
    EXPECT_EQ(read_file(fs::path(run_dir) / "summary.json"), summary);
    EXPECT_FALSE(fs::exists(fs::path(run_dir) / "c1/trial-1/judgments.json"));
    EXPECT_EQ(model_.calls(), 0u);
}

// The run's summary records where its skill project was. The test edits that entry, first to a
// folder that is gone below the real project, then to one with no project to be found.
TEST_F(EvalJudgeTest, FindsTheProjectTheRunRecordedOrOneAboveIt) {
    const std::string run_dir = run();
    const fs::path summary_path = fs::path(run_dir) / "summary.json";
    auto summary = nlohmann::json::parse(read_file(summary_path));
    // Neither "gone" nor "deeper" exists, so the search has to climb from the recorded path to the
    // project's root to find skill-project.toml.
    summary["skill_project_root"] = (project_.root() / "gone/deeper").string();
    // The unnamed stream is closed at the end of the statement, so the file is complete before
    // judge() starts the command. `summary` stays in memory and is edited again below.
    std::ofstream(summary_path) << summary.dump(2);
    answer(true);
    EXPECT_EQ(judge(run_dir).exit_code, 0);

    summary["skill_project_root"] = (project_.home().home() / "elsewhere").string();
    std::ofstream(summary_path) << summary.dump(2);
    // No second reply is queued: the missing project must be reported before the judge is asked.
    // The message names the recorded path itself.
    const auto missing = judge(run_dir);
    EXPECT_EQ(missing.exit_code, 2);
    EXPECT_EQ(last_line(missing.err), "Error: Configuration error: EVAL_CONFIG_MISSING: no skill-project.toml under '" +
                                          (project_.home().home() / "elsewhere").string() +
                                          "', the skill project this run recorded; judging needs the prompts.csv the "
                                          "run was made from");
}

// Two ends of the same rule: a checks file without judges is a success with nothing done, while a
// judgment that could not be made is an error that --no-fail doesn't hide.
TEST_F(EvalJudgeTest, NoJudgesJudgesNothingAndAFailedJudgmentFailsEvenWithNoFail) {
    const std::string run_dir = run();
    judges("");
    const auto none = judge(run_dir);
    EXPECT_EQ(none.exit_code, 0) << none.err;
    EXPECT_EQ(none.out, "No judges declared; nothing was judged.\n");

    EvalJudgeTest::judges("[[judge]]\nname = \"quality\"\nmodel = \"judge-model\"\nbase_url = \"" + model_.base_url() +
                          "\"\nprompt = \"{{rubric}}{{output_contract}}\"\n"
                          "[[judge.criterion]]\nname = \"good\"\nkind = \"bool\"\ndescription = \"d\"\n");
    // Status 400 makes the judge's only request fail; with one case and one trial, that gives the
    // count of 1 in the message.
    model_.enqueue(testing::ScriptedReply::json("refused", 400));
    const auto failed = judge(run_dir, {"--no-fail"});
    EXPECT_EQ(failed.exit_code, 2);
    EXPECT_EQ(last_line(failed.err), "Error: Configuration error: EVAL_JUDGE_ERRORS: 1 judgment(s) failed; see "
                                     "judgments.json under " + run_dir + " for the recorded attempts");
}

// Two cases fail in the same way, so the failure must be printed once with its count, not once for
// each judgment.
TEST_F(EvalJudgeTest, EachDistinctJudgeFailureAndAnUnsetKeyVariableAreNamedOnce) {
    project_.suite("c1,Say hi,false,\nc2,Say ho,false,\n", "checks = \"checks.toml\"\n");
    const std::string run_dir = run();
    // Names a variable that env() doesn't set. The key then comes from OPENAI_API_KEY, and stderr
    // must say so.
    judges("[[judge]]\nname = \"quality\"\nmodel = \"judge-model\"\napi_key_env = \"JUDGE_KEY\"\nbase_url = \"" +
           model_.base_url() + "\"\nprompt = \"{{rubric}}{{output_contract}}\"\n"
           "[[judge.criterion]]\nname = \"good\"\nkind = \"bool\"\ndescription = \"d\"\n");
    model_.enqueue(testing::ScriptedReply::json("refused", 400));
    model_.enqueue(testing::ScriptedReply::json("refused", 400));
    const auto failed = judge(run_dir);
    EXPECT_EQ(failed.exit_code, 2);
    // Two cases made two requests, so a reply of 400 is not tried again.
    ASSERT_EQ(model_.calls(), 2u);
    EXPECT_EQ(model_.requests()[0].header("Authorization"), "Bearer test-key");
    // The expected line takes its wording from the record of c1, so it has to be built after
    // judge(). Dereferencing the optional needs an error in that record, which the refused request
    // left there.
    const std::string failure = "judge 'quality': " + *judgment_error(run_dir) + " (2 judgment(s))\n";
    // All of stderr is compared, so a repeated notice or failure line would be noticed.
    EXPECT_EQ(failed.err, "judge 'quality': JUDGE_KEY is not set; using OPENAI_API_KEY\n" + failure +
                              "Error: Configuration error: EVAL_JUDGE_ERRORS: 2 judgment(s) failed; see judgments.json "
                              "under " + run_dir + " for the recorded attempts\n");

    // With the variable set, nothing is said of it.
    testing::Environment keyed = env();
    keyed["JUDGE_KEY"] = "judge-key";
    answer(true);
    answer(true);
    const auto judged = project_.run({"eval", "judge", "--run-dir", run_dir, "--rejudge"}, keyed);
    EXPECT_EQ(judged.exit_code, 0) << judged.err;
    EXPECT_EQ(judged.err, "");
}

// Runs the same evaluation on a pseudo-terminal twice, with and without progress, and takes the
// progress out of the first screen. What is left has to equal the second screen.
TEST_F(EvalJudgeTest, ATerminalShowsTheCaseTheTrialsAndTheJudgmentsDone) {
    project_.suite("c1,Say hi,false,\nc2,Say ho,false,\n", "checks = \"checks.toml\"\n");
    const auto on_terminal = [&](bool no_progress) {
        // Two cases with two trials each need four judgments. The replies are queued on each call
        // because the run before has used up its own.
        for (int i = 0; i < 4; ++i) answer(true);
        // Both runs write to the same folder name, so their screens differ only in the run's time
        // stamp.
        fs::remove_all(project_.root() / "out");
        testing::Environment environment = env();
        if (no_progress) environment["PLUMEWISE_NO_PROGRESS"] = "1";
        return testing::run_in_pty({.argv = {plumewise_binary(), "eval", "run", "--agent", "claude", "--no-isolation",
                                             "--output-dir", "out", "--trials", "2", "--judge"},
                                    .env = environment,
                                    .cwd = project_.root()});
    };
    const testing::PtyResult shown = on_terminal(false);
    ASSERT_EQ(shown.exit_code, 0) << shown.screen;
    // A shown step is written over in place; the run's own lines are shown above it, as lines of
    // their own: without the steps and the erasing, the screen is the one of a run without progress.
    std::vector<std::string> progress;
    std::string rest;
    // Matches a carriage return and the escape code that erases to the end of the line, then
    // captures the text up to the next return, newline or escape.
    const std::regex shown_text("\r\x1b\\[K([^\r\n\x1b]*)");
    // End of the last match. Whatever lies between it and the next match was printed without an
    // erase and belongs to the run's own output.
    std::size_t from = 0;
    for (auto match = std::sregex_iterator(shown.screen.begin(), shown.screen.end(), shown_text);
         match != std::sregex_iterator(); ++match) {
        // position() counts from the start of the whole screen for later matches too, so it can be
        // set against `from` directly.
        rest += shown.screen.substr(from, match->position() - from);
        from = match->position() + match->length();
        const std::string text = (*match)[1];
        // An erase is followed either by the next step or by an ordinary line printed where the
        // step stood. Only the first kind is progress: after an erase, "case 1/2 (c1): 0/2 trials
        // done" goes to `progress`, while a line of the report goes back into `rest`.
        if (text.starts_with("case ") || text.starts_with("judging: ")) {
            progress.push_back(text);
        } else {
            rest += text;
        }
    }
    // The screen after the last match; without it the end of the report would be missing from the
    // comparison.
    rest += shown.screen.substr(from);
    // Each case counts from 0 to 2 trials and the judging from 0 to 4 judgments, 3 + 3 + 5 = 11
    // steps. Comparing the vectors also checks their order and that no step is shown twice.
    const std::vector<std::string> expected = {
        "case 1/2 (c1): 0/2 trials done", "case 1/2 (c1): 1/2 trials done", "case 1/2 (c1): 2/2 trials done",
        "case 2/2 (c2): 0/2 trials done", "case 2/2 (c2): 1/2 trials done", "case 2/2 (c2): 2/2 trials done",
        "judging: 0/4 judgments done",    "judging: 1/4 judgments done",    "judging: 2/4 judgments done",
        "judging: 3/4 judgments done",    "judging: 4/4 judgments done"};
    EXPECT_EQ(progress, expected) << shown.screen;
    const testing::PtyResult quiet = on_terminal(true);
    ASSERT_EQ(quiet.exit_code, 0) << quiet.screen;
    EXPECT_EQ(quiet.screen.find("\x1b["), std::string::npos) << quiet.screen;
    const auto without_stamp = [](const std::string& screen) {
        // The run folder's name holds only digits, T, Z and hyphens, so the match stops at the
        // slash after it and the rest of the path is still compared.
        return std::regex_replace(screen, std::regex("out/[0-9TZ-]+"), "out/RUN");
    };
    EXPECT_EQ(without_stamp(rest), without_stamp(quiet.screen));
}

TEST_F(EvalJudgeTest, EvalRunJudgesAfterScoring) {
    answer(true);
    const auto result =
        project_.run({"eval", "run", "--agent", "claude", "--no-isolation", "--output-dir", "out", "--judge"}, env());
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.err.find("  judged agent 'claude'\n"), std::string::npos) << result.err;
    const std::size_t judged = result.out.find("  judged: 1 \u00b7 cached: 0");
    const std::size_t report = result.out.find("Eval run complete for agent 'claude': 1/1 passed");
    EXPECT_NE(judged, std::string::npos) << result.out;
    EXPECT_NE(report, std::string::npos) << result.out;
    const auto summary = nlohmann::json::parse(read_file(project_.only_run() / "claude/summary.json"));
    // The tokens of the scripted reply, as saved with the agent's results. The extra parentheses
    // keep the commas between the braces from being read as further macro arguments.
    EXPECT_EQ(summary["judge_tokens"], (nlohmann::json{{"input", 100}, {"output", 20}, {"total", 120}}));
}

// Scoring a judged run again must give the same outcome as judging did, for a trial the judge
// passed, one it failed and one it could not judge.
TEST_F(EvalJudgeTest, AReScoreKeepsTheJudgesVerdictsAndCountsAsTheJudgedRun) {
    const struct {
        const char* name;
        std::optional<bool> good;  // none: the judge's endpoint refuses, so no judgment
        std::string judged_result;
        std::string rescored;
        int exit_code;
    } rows[] = {
        {"passed by the judge", true, "  result: PASSED\n", "  result: PASSED\n  cases: 1/1 passed\n", 0},
        {"failed by the judge", false, "  result: FAILED\n", "  result: FAILED\n  cases: 0/1 passed\n", 2},
        {"not judged", std::nullopt, "  result: FAILED\n",
         "  result: FAILED\n  cases: 0/1 passed\n  unscored: 1 case(s) produced no measurement\n", 2},
    };
    // With min_score the judge decides the trial: a yes scores 1.0, above 0.5, and passes, while a
    // no makes the run fail with status 2.
    judges("[[judge]]\nname = \"quality\"\nmodel = \"judge-model\"\nmin_score = 0.5\nbase_url = \"" + model_.base_url() +
           "\"\nprompt = \"{{rubric}}{{output_contract}}\"\n"
           "[[judge.criterion]]\nname = \"good\"\nkind = \"bool\"\ndescription = \"d\"\n");
    for (const auto& row : rows) {
        const std::string run_dir = run();
        // Tests whether an answer is given, not what it is, so the row with `false` takes this
        // branch too; only the row without a value has the endpoint refuse.
        if (row.good) {
            answer(*row.good);
        } else {
            model_.enqueue(testing::ScriptedReply::json("refused", 400));
        }
        const auto judged = judge(run_dir);
        EXPECT_EQ(judged.exit_code, row.exit_code) << row.name << judged.err;
        EXPECT_TRUE(judged.out.ends_with(row.judged_result)) << row.name << judged.out;
        const std::string result_path = run_dir + "/c1/trial-1/result.json";
        // Read after judging and before scoring, as the state both re-scores are measured against.
        const auto recorded = nlohmann::json::parse(read_file(result_path));

        const auto rescored = project_.run({"eval", "score", "--run-dir", run_dir}, env());
        EXPECT_EQ(rescored.exit_code, row.exit_code) << row.name << rescored.err;
        EXPECT_EQ(rescored.out, "Re-scoring complete\n\n" + row.rescored) << row.name;
        // --no-fail changes the exit status, not the verdicts, so the JSON of the failing rows can
        // be compared in the same way.
        const auto json = project_.run({"eval", "score", "--run-dir", run_dir, "--json", "--no-fail"}, env());
        const auto trial = nlohmann::json::parse(json.out)["cases"][0]["trials"][0];
        EXPECT_EQ(trial["check_results"], recorded["check_results"]) << row.name;
        EXPECT_EQ(trial["status"], recorded["status"]) << row.name;
        // An absent judge_excluded means false on either side, so leaving it out and writing false
        // count as equal.
        EXPECT_EQ(trial.value("judge_excluded", false), recorded.value("judge_excluded", false)) << row.name;
        EXPECT_EQ(nlohmann::json::parse(read_file(result_path)), recorded) << row.name << ": the re-score wrote nothing";
        // The next row's run() expects to find a single run under "out".
        fs::remove_all(project_.root() / "out");
    }
}

// A judge that lacks a key or an endpoint has to stop `eval run --judge` before it starts an
// agent, so that no trials are spent on a run that can't be judged.
TEST_F(EvalJudgeTest, ARunWhoseJudgeCannotRunStartsNoAgentAndWritesNothing) {
    // The scenario records how the agent was started in this folder. A missing argv file there is
    // the proof that no agent ran.
    const fs::path record = project_.agents().record_folder("claude");
    project_.agents().scenario("claude", "record " + record.string() + "\nstdin all\n" + kClaudeSuccess);
    const std::string no_key = "EVAL_JUDGE_PREFLIGHT: judge 'quality': E_VESSOY_NO_API_KEY: API key not found (checked: "
                               "OPENAI_API_KEY, TARNEX_API_KEY)";
    const std::string no_endpoint = "EVAL_JUDGE_PREFLIGHT: judge 'unhosted' has no endpoint: set `base_url` on "
                                    "[[judge]] or [judge_defaults], or export TARNEX_LLM_URL";
    const std::string unhosted = "[[judge]]\nname = \"unhosted\"\nmodel = \"judge-model\"\nprompt = "
                                 "\"{{rubric}}{{output_contract}}\"\n[[judge.criterion]]\nname = \"good\"\nkind = "
                                 "\"bool\"\ndescription = \"d\"\n";
    testing::Environment keyless = project_.environment();
    testing::Environment unhosted_env = env();
    // An address in this variable would serve a judge without base_url, so it must be unset for
    // the refusal to appear.
    unhosted_env.erase("TARNEX_LLM_URL");
    const struct {
        const char* name;
        testing::Environment env;
        std::string checks;
        std::string refusal;
    } rows[] = {
        {"no key", keyless, "", no_key},
        {"no endpoint", unhosted_env, unhosted, no_endpoint},
    };
    // Keeps the fixture's checks file so the end of the test can put it back.
    const std::string quality = read_file(project_.root() / "checks.toml");
    for (const auto& row : rows) {
        // An empty entry keeps the file as it is. The change outlasts its row, so a row that needs
        // the fixture's judge has to come before one that replaces it.
        if (!row.checks.empty()) judges(row.checks);
        const auto refused = project_.run(
            {"eval", "run", "--agent", "claude", "--no-isolation", "--output-dir", "out", "--judge"}, row.env);
        EXPECT_EQ(refused.exit_code, 2) << row.name;
        EXPECT_EQ(refused.err, "Error: Configuration error: " + row.refusal + "\n") << row.name;
        EXPECT_EQ(refused.out, "") << row.name;
        EXPECT_FALSE(fs::exists(project_.root() / "out")) << row.name << ": nothing written";
        EXPECT_FALSE(fs::exists(record / "argv")) << row.name << ": no agent started";

        // A run without --judge needs neither, so validation only warns, with the same words.
        const auto validated = project_.run({"eval", "validate"}, row.env);
        EXPECT_EQ(validated.exit_code, 0) << row.name << validated.err;
        EXPECT_TRUE(validated.out.starts_with("eval configuration: valid\n")) << row.name;
        EXPECT_NE(validated.err.find("warning: " + row.refusal + "\n"), std::string::npos) << row.name << validated.err;
        const auto json = project_.run({"eval", "validate", "--json"}, row.env);
        // The JSON lists the refusal without the "warning: " that stderr puts before it.
        EXPECT_EQ(nlohmann::json::parse(json.out)["judge_warnings"], nlohmann::json::array({row.refusal})) << row.name;
    }
    // With the first judge back and a key set, validation has nothing to warn of, which shows the
    // warnings came from the rows' conditions.
    judges(quality);
    EXPECT_EQ(project_.run({"eval", "validate"}, env()).err, "") << "a judge that can run is no warning";
    EXPECT_EQ(model_.calls(), 0u);
}

// A case is judged only if the run selects it and the judge's `cases` names it.
TEST_F(EvalJudgeTest, ARunOfSomeCasesJudgesTheSelectedCasesItsJudgesName) {
    project_.suite("greet-ada,Greet Ada,false,hello\ngreet-bob-noskill,Greet Bob,false,hello\nfarewell,Bye,false,bye\n",
                   "checks = \"checks.toml\"\n");
    judges("[[judge]]\nname = \"quality\"\nmodel = \"judge-model\"\ncases = [\"greet-ada\", \"greet-bob-noskill\"]\n"
           "base_url = \"" + model_.base_url() + "\"\nprompt = \"{{rubric}}{{output_contract}}\"\n"
           "[[judge.criterion]]\nname = \"good\"\nkind = \"bool\"\ndescription = \"d\"\n");
    const struct {
        // "greet-ada" gives 1 judgment and the tag hello gives 2. The tag bye selects only
        // farewell, which the judge doesn't name, so it gives 0 and the run still succeeds.
        std::vector<std::string> selection;
        std::size_t judged;
    } rows[] = {
        {{"--case", "greet-ada"}, 1},
        {{"--tag", "hello"}, 2},
        {{"--tag", "bye"}, 0},
    };
    // The model counts requests over the whole test, so the expected total grows with the rows: 1,
    // then 3, then 3 again.
    std::size_t calls = 0;
    for (const auto& row : rows) {
        for (std::size_t i = 0; i < row.judged; ++i) answer(true);
        std::vector<std::string> args = {"eval", "run", "--agent", "claude", "--no-isolation", "--output-dir", "out",
                                         "--judge"};
        args.insert(args.end(), row.selection.begin(), row.selection.end());
        const auto result = project_.run(args, env());
        EXPECT_EQ(result.exit_code, 0) << row.selection.back() << result.err;
        calls += row.judged;
        EXPECT_EQ(model_.calls(), calls) << row.selection.back();
        EXPECT_NE(result.out.find("  judged: " + std::to_string(row.judged) + " \u00b7 cached: 0"), std::string::npos)
            << row.selection.back() << result.out;
        fs::remove_all(project_.root() / "out");
    }

    // A name in no case of the suite is still refused, before any trial.
    judges("[[judge]]\nname = \"quality\"\nmodel = \"judge-model\"\ncases = [\"greet-eve\"]\nbase_url = \"" +
           model_.base_url() + "\"\nprompt = \"{{rubric}}{{output_contract}}\"\n"
           "[[judge.criterion]]\nname = \"good\"\nkind = \"bool\"\ndescription = \"d\"\n");
    // The selected case exists, so the refusal can only come from the judge's own list, which is
    // checked against the whole suite.
    const auto refused = project_.run(
        {"eval", "run", "--agent", "claude", "--no-isolation", "--output-dir", "out", "--judge", "--case", "greet-ada"},
        env());
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_EQ(refused.err, "Error: Configuration error: EVAL_JUDGE_INVALID:\nerror: judge 'quality': `cases` names "
                           "'greet-eve', which matches no case in prompts.csv\n");
    // Holds only because the loop removed the folder after its last run.
    EXPECT_FALSE(fs::exists(project_.root() / "out"));
}

TEST_F(EvalJudgeTest, AJudgingThatFailsAfterTheTrialsStillPrintsTheRun) {
    // The agent leaves a judgments file that does not read in its own trial's folder.
    project_.agents().scenario(
        "claude", "stdin all\nsh for trial in out/*/claude/c1/trial-1; do echo '[{' > \"$trial/judgments.json\"; done\n" +
                      kClaudeSuccess);
    // env() has the key, so the check before the run passes and the failure comes only after the
    // trial, when the judgments file is read.
    const auto result =
        project_.run({"eval", "run", "--agent", "claude", "--no-isolation", "--output-dir", "out", "--judge"}, env());
    EXPECT_EQ(result.exit_code, 2);
    // The trial's result is still reported on stdout although the command ends with status 2.
    EXPECT_NE(result.out.find("Eval run complete for agent 'claude': 1/1 passed"), std::string::npos) << result.out;
    // The message names the path relative to the project, as --output-dir was given, so only the
    // run folder's own name is taken from only_run().
    const std::string judgments = (fs::path("out") / project_.only_run().filename() / "claude/c1/trial-1/judgments.json").string();
    EXPECT_TRUE(last_line(result.err).starts_with("Error: Configuration error: EVAL_JUDGMENTS_CORRUPT: " + judgments + ": "))
        << result.err;
    EXPECT_EQ(model_.calls(), 0u);
}

TEST_F(EvalJudgeTest, AKeptWorkspacesSkillIsTheOneItsJudgeReads) {
    // The isolated trial edits its deployed skill and fails (it never uses it), so its workspace is kept.
    project_.skill_suite("c1,Say hi,true,\n");
    // Appends to the copy deployed in the trial's workspace. The project's own skill doesn't get
    // this line, which makes the two copies tell apart.
    project_.agents().scenario("claude", "stdin all\nsh echo 'Edited by the trial.' >> .claude/skills/deploy/SKILL.md\n" +
                                             kClaudeSuccess);
    // {{skill.body}} puts the skill's text into the prompt, so the request shows which copy was
    // read.
    judges("[[judge]]\nname = \"quality\"\nmodel = \"judge-model\"\nbase_url = \"" + model_.base_url() +
           "\"\nprompt = \"{{rubric}}{{output_contract}}{{skill.body}}\"\n"
           "[[judge.criterion]]\nname = \"good\"\nkind = \"bool\"\ndescription = \"d\"\n");
    const auto ran = project_.run({"eval", "run", "--agent", "claude", "--output-dir", "eval-runs"});
    // Status 2 is wanted here: the case expects the skill to be used and the agent doesn't use it,
    // and that failure is what keeps the workspace.
    ASSERT_EQ(ran.exit_code, 2) << ran.err;
    // The run folder moves; the kept workspace is found in it.
    fs::rename(project_.root() / "eval-runs", project_.root() / "moved");
    const fs::path run_dir = project_.only_run("moved") / "claude";
    answer(true);
    // The trial failed before it was judged, so without --no-fail the command would report that
    // failure in its exit status.
    const auto judged = judge(run_dir.string(), {"--no-fail"});
    EXPECT_EQ(judged.exit_code, 0) << judged.err;
    ASSERT_EQ(model_.calls(), 1u);
    // The line exists only in the kept workspace's copy; a judge given the project's own skill
    // would not see it.
    EXPECT_NE(model_.requests()[0].body.find("Edited by the trial."), std::string::npos) << model_.requests()[0].body;
}

TEST_F(EvalJudgeTest, AScorecardShowsTheAnswersOfAFencedReply) {
    const std::string run_dir = run();
    // The angle brackets show how each format treats the reasoning: the JSON must keep them as
    // they are and the HTML must escape them.
    answer(true, "greets <politely>", true);
    ASSERT_EQ(judge(run_dir).exit_code, 0);
    project_.write("m.toml", "[[metric]]\nname = \"quality\"\nkind = \"judge_score\"\njudges = [\"quality\"]\n"
                             "min_score = 0.5\n");
    const auto json = project_.run({"eval", "scorecard", "--root", "out", "--metrics", "m.toml", "--json"});
    ASSERT_EQ(json.exit_code, 0) << json.err;
    // Both sides are parsed first, so spacing and key order don't matter. The answer also shows
    // that the JSON was found inside its fence, with a yes scored as 1.0.
    EXPECT_EQ(nlohmann::json::parse(json.out)["cases"][0]["judgments"][0]["criteria"],
              nlohmann::json::parse(R"([{"name": "good", "score": 1.0, "answer": true, "reasoning": "greets <politely>"}])"));

    const auto html = project_.run({"eval", "scorecard", "--root", "out", "--metrics", "m.toml", "--format", "html"});
    ASSERT_EQ(html.exit_code, 0) << html.err;
    EXPECT_NE(html.out.find("<span class=\"reasoning\">greets &lt;politely&gt;</span>"), std::string::npos) << html.out;
}

}  // namespace
}  // namespace plumewise::e2e
