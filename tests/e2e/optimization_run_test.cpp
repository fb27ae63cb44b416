// `optimization run` as a user types it: what it refuses before anything is written, what a
// refused run leaves, and whole runs with the stand-in target and optimizer.

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "optimization_project.hpp"
#include "plumewise/testing/closing_listener.hpp"
#include "plumewise/testing/optimization_stand_ins.hpp"
#include "plumewise/testing/pty_run.hpp"
#include "plumewise/testing/reserved_port.hpp"
#include "plumewise/testing/stand_in_agents.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> folders_in(const fs::path& folder) {
    std::vector<fs::path> found;
    if (!fs::exists(folder)) return found;
    for (const auto& entry : fs::directory_iterator(folder)) found.push_back(entry.path());
    std::sort(found.begin(), found.end());
    return found;
}

class OptimizationRun : public ::testing::Test {
protected:
    // Callers pass just what follows `optimization run`; the program and the two command words are
    // put in front. The working folder is the home, so "conf/optimize.toml" and the paths in
    // expected messages are relative to it.
    testing::ProgramResult run(std::vector<std::string> args, const testing::Environment& env) {
        args.insert(args.begin(), {plumewise_binary(), "optimization", "run"});
        return testing::run_program({.argv = std::move(args), .env = env, .cwd = home_.home()});
    }
    testing::ProgramResult run(std::vector<std::string> args) { return run(std::move(args), home_.environment()); }
    fs::path conf() const { return home_.home() / "conf"; }

    testing::ScratchHome home_;
};

TEST_F(OptimizationRun, AConfigurationThatCannotBeReadIsRefused) {
    const testing::ProgramResult missing = run({"--config", "nope.toml"});
    EXPECT_EQ(missing.exit_code, 2);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, std::string(kConfigError) + "OPTIMIZE_CONFIG_MISSING: config file not found: nope.toml\n");
    // A folder under the configuration's name exists but cannot be read as a file. It shares the
    // error code of a missing file but has its own wording, and just the start is compared because
    // the cause follows.
    fs::create_directories(home_.home() / "folder.toml");
    const testing::ProgramResult folder = run({"--config", "folder.toml"});
    EXPECT_EQ(folder.exit_code, 2);
    EXPECT_EQ(folder.err.rfind(std::string(kConfigError) + "OPTIMIZE_CONFIG_MISSING: cannot read config: ", 0), 0u)
        << folder.err;
}

TEST_F(OptimizationRun, EachRefusedValueStopsTheRunBeforeAnythingIsWritten) {
    // Each row spoils a valid configuration. Rows that change two keys fix which complaint comes
    // first: with batch_size and n_epochs both 0 it is batch_size, and a missing mixed weight is
    // reported before a pass_threshold of 7.0. A weight of 7.0 under the "soft" metric is called
    // spurious, not out of range.
    const struct {
        const char* what;
        // Held by value: set() and drop() return a reference to the temporary they were called on,
        // and the row copies it before the temporary ends.
        OptimizeToml config;
        std::string fragment;
    } cases[] = {
        {"a capital variant", OptimizeToml().set("gate_metric", "\"Hard\""),
         "OPTIMIZE_INVALID_TOML: TOML parse error at line"},
        {"a capital variant names it", OptimizeToml().set("gate_metric", "\"Hard\""), "unknown variant `Hard`, expected"},
        {"no skill name", OptimizeToml().drop("skill_name"), "missing field `skill_name`"},
        {"mixed without a weight", OptimizeToml().set("gate_metric", "\"mixed\"").set("pass_threshold", "7.0"),
         "SKILLOPT_MIXED_WEIGHT_MISSING: gate_metric is 'mixed' but mixed_hard_weight is not set"},
        {"a weight without mixed", OptimizeToml().set("mixed_hard_weight", "0.5"),
         "SKILLOPT_MIXED_WEIGHT_SPURIOUS: mixed_hard_weight is set but gate_metric is not 'mixed'"},
        {"soft with a weight out of range", OptimizeToml().set("gate_metric", "\"soft\"").set("mixed_hard_weight", "7.0"),
         "SKILLOPT_MIXED_WEIGHT_SPURIOUS: mixed_hard_weight is set but gate_metric is not 'mixed'"},
        {"threshold 1.5", OptimizeToml().set("pass_threshold", "1.5"),
         "SKILLOPT_FIELD_OUT_OF_RANGE: pass_threshold must be in [0.0, 1.0], got 1.5"},
        {"threshold nan", OptimizeToml().set("pass_threshold", "nan"),
         "SKILLOPT_FIELD_OUT_OF_RANGE: pass_threshold must be in [0.0, 1.0], got NaN"},
        {"epsilon 2", OptimizeToml().set("gate_epsilon", "2.0"),
         "SKILLOPT_FIELD_OUT_OF_RANGE: gate_epsilon must be in [0.0, 1.0], got 2"},
        {"batch before epochs", OptimizeToml().set("batch_size", "0").set("n_epochs", "0"),
         "SKILLOPT_FIELD_OUT_OF_RANGE: batch_size must be >= 1"},
        {"a negative batch", OptimizeToml().set("batch_size", "-1"), "OPTIMIZE_INVALID_TOML: TOML parse error"},
        {"no skill file", OptimizeToml().set("skill", "\"missing.md\""),
         "SKILLOPT_SKILL_NOT_FOUND: skill file not found: conf/missing.md"},
        {"no suite file", OptimizeToml().set("suite", "\"missing.csv\""),
         "SKILLOPT_SUITE_NOT_FOUND: suite CSV not found: conf/missing.csv"},
        {"no checks file", OptimizeToml().set("checks", "\"nochecks.toml\""),
         "SKILLOPT_CHECKS_PARSE_ERROR: checks file not found: conf/nochecks.toml"},
        {"a name that leaves its folder", OptimizeToml().set("skill_name", "\"../x\""),
         "SKILLOPT_FIELD_OUT_OF_RANGE: skill_name must be a plain name, got \"../x\""},
        {"the skill is a folder", OptimizeToml().set("skill", "\".\""),
         "OPTIMIZE_SKILL_NOT_FOUND: cannot read skill: "},
    };
    for (const auto& c : cases) {
        // The project is written over the last one in the same folder. That is enough because a
        // refused run adds nothing to it.
        write_optimization_project(conf(), c.config);
        const testing::ProgramResult result = run({"--config", "conf/optimize.toml"});
        EXPECT_EQ(result.exit_code, 2) << c.what;
        EXPECT_EQ(result.out, "") << c.what;
        EXPECT_EQ(result.err.rfind(kConfigError, 0), 0u) << c.what << ": " << result.err;
        // The fragment may stand anywhere after the prefix, since a parser's message carries a
        // position and more text that the rows do not spell out.
        EXPECT_NE(result.err.find(c.fragment), std::string::npos) << c.what << ": " << result.err;
        // Even the out_dir must be missing, so the refusal has to come before the first folder is
        // created. As conf/ is kept between rows, a folder made by one row would also fail those
        // after it.
        EXPECT_FALSE(fs::exists(conf() / "runs")) << c.what;
    }
}

TEST_F(OptimizationRun, TheSuiteIsReadByItsOwnRules) {
    const std::string no_train =
        "OPTIMIZE_NO_TRAIN_CASES: suite has zero cases tagged 'train'. The training loop only steps over 'train' cases "
        "(an absent or empty split column also counts as 'train') \u2014 add rows with split = \"train\", or leave the "
        "split column empty, so there is something for the optimizer to train on.";
    // Pins the length of the expected text so that an accidental edit of this literal is noticed.
    // size() counts bytes, and the long dash takes three of the 287 in UTF-8.
    ASSERT_EQ(no_train.size(), 287u);
    // Gives the second row a suite path that exists but is a folder, so the failure is one of
    // reading and not of a missing file.
    fs::create_directories(conf() / "suite_folder");
    // The rows fix the reading rules. "ID" is not accepted for "id", but spaces around names are
    // ignored: " id , prompt " lacks only should_trigger. Without a split column t1 counts as a
    // train case, so the suite lacks a selection case. In the last row a `split:selection` tag
    // makes s1 a selection case, which leaves no train case; its prompt also holds a quoted comma
    // and doubled quotes.
    const struct {
        // Goes into the configuration, whereas the next field is written to suite.csv whichever
        // path is named here.
        std::string suite_key;
        std::string suite;
        std::string expected;  ///< the whole message, or its start when it ends in ": "
    } cases[] = {
        {"suite.csv", "", "SKILLOPT_SUITE_PARSE_ERROR: CSV is empty"},
        {"suite_folder", "", "SKILLOPT_SUITE_PARSE_ERROR: cannot read suite CSV: "},
        {"suite.csv", "id,prompt,should_trigger\n\xc3(\n", "SKILLOPT_SUITE_PARSE_ERROR: cannot read suite CSV: "},
        {"suite.csv", "id,should_trigger\n", "SKILLOPT_SUITE_PARSE_ERROR: missing 'prompt' column"},
        {"suite.csv", "\n", "SKILLOPT_SUITE_PARSE_ERROR: missing 'id' column"},
        {"suite.csv", "ID,prompt,should_trigger\n", "SKILLOPT_SUITE_PARSE_ERROR: missing 'id' column"},
        {"suite.csv", " id , prompt \n", "SKILLOPT_SUITE_PARSE_ERROR: missing 'should_trigger' column"},
        {"suite.csv", "id,prompt,should_trigger\nt1,p,true\n",
         "OPTIMIZE_NO_SELECTION_CASES: suite has zero cases tagged 'selection'"},
        {"suite.csv", "id,prompt,should_trigger,tags\ns1,\"a, \"\"b\"\"\",true,smoke split:selection\n", no_train},
    };
    for (const auto& c : cases) {
        write_optimization_project(conf(), OptimizeToml().set("suite", "\"" + c.suite_key + "\""), c.suite);
        const testing::ProgramResult result = run({"--config", "conf/optimize.toml"});
        EXPECT_EQ(result.exit_code, 2) << c.expected;
        // A message that ends in ": " is followed by a cause the table does not fix, so its start
        // is compared. The others must be the whole of standard error, which also rules out a
        // second message.
        if (c.expected.ends_with(": ")) {
            EXPECT_EQ(result.err.rfind(kConfigError + c.expected, 0), 0u) << result.err;
        } else {
            EXPECT_EQ(result.err, kConfigError + c.expected + "\n");
        }
        EXPECT_FALSE(fs::exists(conf() / "runs"));
    }
}

TEST_F(OptimizationRun, FailuresOnTheWayToTrainingKeepTheRunFolderTheyMade) {
    // Writes the project anew without clearing conf/, then runs it with the extra arguments placed
    // after `--config`. Files a test has put in conf/ beforehand stay there.
    const auto failure = [&](const OptimizeToml& config, std::vector<std::string> extra = {}) {
        write_optimization_project(conf(), config);
        extra.insert(extra.begin(), {"--config", "conf/optimize.toml"});
        return run(extra);
    };
    // A gate_trials of 0 gets past the configuration checks and is refused by the training itself.
    // That makes it a handy way to fail after the run folder has been created.
    const testing::ProgramResult trials = failure(OptimizeToml().set("gate_trials", "0"));
    EXPECT_EQ(trials.exit_code, 2);
    EXPECT_EQ(trials.err, std::string(kConfigError) +
                              "OPTIMIZE_TRAINING_FAILED: TEXTGRAD_INVALID_CONFIG: gate_trials must be > 0\n");

    // An ordinary file where out_dir should be cannot be turned into a folder, so creating it
    // fails.
    write_text(conf() / "a_file", "");
    const testing::ProgramResult out_dir = failure(OptimizeToml().set("out_dir", "\"a_file\""));
    EXPECT_EQ(out_dir.err.rfind(std::string(kConfigError) + "OPTIMIZE_OUT_DIR_UNWRITABLE: cannot create out_dir: ", 0),
              0u)
        << out_dir.err;

    // Clears the plain file and what the earlier runs left, so the count below belongs to the last
    // run alone.
    fs::remove_all(conf());
    const testing::ProgramResult relative = failure(OptimizeToml().set("gate_trials", "0"), {"--out-dir", "elsewhere"});
    EXPECT_EQ(relative.exit_code, 2);
    // The one folder shows two things: where the relative path was resolved, and that a run
    // refused by the training keeps the folder it had made.
    EXPECT_EQ(folders_in(conf() / "elsewhere").size(), 1u) << "a relative --out-dir is taken in the config's folder";
    EXPECT_FALSE(fs::exists(home_.home() / "elsewhere"));
}

TEST_F(OptimizationRun, ARunWithoutChecksArchivesItsInputsAndThenStops) {
    // Dropping `checks` makes the training stop, and dropping `optimizer_agent` brings the
    // fallback warning, so one run covers both messages and their order.
    write_optimization_project(conf(), OptimizeToml().drop("checks").drop("optimizer_agent"));
    // The flag is not in the configuration file. It has to turn up as `isolate = false` in the
    // archived copy, or a later resume would not know of it.
    const testing::ProgramResult result = run({"--config", "conf/optimize.toml", "--no-isolation"});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.rfind("OPTIMIZE_OPTIMIZER_DEFAULT_WARN: optimizer_agent not set, defaulting to target_agent "
                               "'claude'\n",
                               0),
              0u)
        << result.err;
    // Searched for anywhere, because the warning checked above comes before it on standard error.
    EXPECT_NE(result.err.find(std::string(kConfigError) + "OPTIMIZE_TRAINING_FAILED: SKILLOPT_EMPTY_CHECKS: "),
              std::string::npos)
        << result.err;
    const std::vector<fs::path> runs = folders_in(conf() / "runs");
    // Stops the test here when the count is wrong, since front() on an empty vector is undefined.
    ASSERT_EQ(runs.size(), 1u);
    const fs::path& run_dir = runs.front();
    EXPECT_EQ(testing::read_file(run_dir / "skill.md"), testing::read_file(conf() / "SKILL.md"));
    EXPECT_EQ(testing::read_file(run_dir / "suite.csv"), testing::read_file(conf() / "suite.csv"));
    // No checks file was configured, so none is archived, even though write_optimization_project
    // puts one in conf/.
    EXPECT_FALSE(fs::exists(run_dir / "checks.toml"));
    EXPECT_FALSE(fs::exists(run_dir / "runtime_state.json"));
    const std::string provenance = testing::read_file(run_dir / "optimize.toml");
    // The project's own comment line is still first, so the archived configuration keeps the
    // user's text and changes or adds single keys.
    EXPECT_EQ(provenance.rfind("# the optimisation of s\n", 0), 0u) << provenance;
    // The line feeds on both sides force a match of a complete line. The skill's key now names the
    // archived skill.md where the project said SKILL.md, and out_dir keeps its value.
    for (const char* line : {"\nskill = \"skill.md\"\n", "\nsuite = \"suite.csv\"\n", "\nisolate = false\n",
                             "\nout_dir = \"runs\"\n"}) {
        EXPECT_NE(provenance.find(line), std::string::npos) << line << " in:\n" << provenance;
    }
}

class OptimizationFullRun : public OptimizationRun {
protected:
    // Queues the replies for one run before the test body starts. A test that trains a second time
    // calls enqueue_replies() again, or that run finds the queue empty.
    OptimizationFullRun() : stand_ins_("s") { enqueue_replies(); }
    /// The optimizer's three replies of one run: an edit, the protected region, the strategy. The
    /// appended line has no line feed of its own, as optimizers often write it.
    void enqueue_replies() {
        // The extra pair of braces makes "edits" an array with one object in it. With one pair
        // fewer the three keys would become the value of "edits" directly.
        const std::string edit =
            nlohmann::json{{"edits", {{{"op", "append"}, {"content", testing::kWriteOutLine}, {"impact", 1}}}}}.dump();
        stand_ins_.model().enqueue(testing::fenced_json_reply(edit));
        stand_ins_.model().enqueue(testing::fenced_json_reply(R"({"protected_region": "\nKeep it short.\n"})"));
        stand_ins_.model().enqueue(testing::fenced_json_reply(R"({"strategy": "1. Write files."})"));
    }
    testing::ProgramResult full_run() { return run({"--config", "conf/optimize.toml"}, stand_ins_.environment(home_)); }
    // Runs the same command as full_run() but on a pseudo-terminal, where progress lines are
    // shown. The variable set for no_progress turns them off, which gives a second screen to
    // compare with.
    testing::PtyResult full_run_on_terminal(bool no_progress) {
        std::vector<std::string> argv{plumewise_binary(), "optimization", "run", "--config", "conf/optimize.toml"};
        testing::Environment env = stand_ins_.environment(home_);
        if (no_progress) env["PLUMEWISE_NO_PROGRESS"] = "1";
        return testing::run_in_pty({.argv = std::move(argv), .env = std::move(env), .cwd = home_.home()});
    }

    testing::OptimizationStandIns stand_ins_;
};

TEST_F(OptimizationFullRun, TrainsAndLeavesACompleteRunFolder) {
    write_optimization_project(conf(), OptimizeToml());
    const testing::ProgramResult result = full_run();
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const std::vector<fs::path> runs = folders_in(conf() / "runs");
    ASSERT_EQ(runs.size(), 1u);
    // The program prints the path as seen from the folder it was started in, so the expected text
    // needs a relative path, while the file checks below need the absolute one.
    const fs::path run_dir = fs::relative(runs.front(), home_.home());
    EXPECT_EQ(result.out, "Run complete. Best skill: " + (run_dir / "best_skill.md").string() + "\n");
    const fs::path absolute = runs.front();
    // The inputs are archived at the top, and the one step and one epoch each have a folder.
    // Version 1 is there because the queued edit was accepted; a run without an accepted edit
    // would not be a fitting sample for this list.
    for (const char* file : {"skill.md", "suite.csv", "checks.toml", "optimize.toml", "runtime_state.json",
                             "history.json", "best_skill.md", "skills/skill_v0000.md", "skills/skill_v0001.md",
                             "steps/step_0000/rollouts.json", "steps/step_0000/patch.json",
                             "steps/step_0000/update.json", "steps/step_0000/gate.json", "epoch_00/slow_update.json",
                             "epoch_00/meta_skill.json"}) {
        EXPECT_TRUE(fs::exists(absolute / file)) << file;
    }
    // The protected region's marker keeps a line of its own.
    EXPECT_NE(testing::read_file(absolute / "best_skill.md")
                  .find(std::string(testing::kWriteOutLine) + "\n<!-- SKILLOPT:PROTECTED:BEGIN -->\n"),
              std::string::npos)
        << testing::read_file(absolute / "best_skill.md");
    // The archived configuration names the copy beside it, so that a resume does not depend on the
    // project's own checks file.
    EXPECT_NE(testing::read_file(absolute / "optimize.toml").find("\nchecks = \"checks.toml\"\n"), std::string::npos);
}

// The skill as it ships: every trial's skill folder holds the document under test and the skill's
// other files, and none of its evaluation, what an `eval run` trial of it leaves out included; the
// run folder keeps them for a resume.
TEST_F(OptimizationFullRun, EachTrialGetsTheSkillsOtherFiles) {
    // Builds a checks file whose judge reads a prompt from another file. The path is relative to
    // the checks file: "../prompts/judge.md" in evals/ means prompts/judge.md in the project, and
    // the second row expects that prompts folder to be left out as well.
    const auto judged_by = [](const std::string& prompt_file) {
        return "[[judge]]\nname = \"q\"\nmodel = \"m\"\nprompt_file = \"" + prompt_file +
               "\"\n[[judge.criterion]]\nname = \"good\"\nkind = \"bool\"\ndescription = \"d\"\n";
    };
    // In the second row the evaluation files are found by following references: skill-project.toml
    // names the prompts and checks, tuning/other.toml names its suite and checks, and the checks
    // name judge prompts. skill-project.toml itself stays with the skill and reaches the trial.
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        // In the order `sort` prints, because the lines are compared one by one. SKILL.md is
        // listed here, while below skill-files/ it is left out: the run keeps the text under test
        // apart from the skill's other files.
        std::vector<std::string> listed;
        std::vector<std::string> left_out;  ///< below the run's skill-files/
    } rows[] = {
        {"the skill beside the optimisation's own inputs",
         {},
         {".claude/skills/s/SKILL.md", ".claude/skills/s/refs/style.md", ".claude/skills/s/scripts/greet.sh"},
         {"SKILL.md", "suite.csv", "checks.toml"}},
        {"the skill beside its eval settings and another optimisation's, judged by prompts kept elsewhere",
         {{"skill-project.toml", "[metadata]\nid = \"s\"\n\n[tool.plumewise.eval]\nprompts = \"eval-cases.csv\"\n"
                                 "checks = \"evals/checks.toml\"\n"},
          {"eval-cases.csv", "id,prompt,should_trigger\nc1,write it,true\n"},
          {"evals/checks.toml", judged_by("../prompts/judge.md")},
          {"prompts/judge.md", "Judge {{final_answer}}\n"},
          {"tuning/other.toml", OptimizeToml().set("suite", "\"t.csv\"").set("checks", "\"t.toml\"").text()},
          {"tuning/t.toml", judged_by("../judges/tone.md")},
          {"judges/tone.md", "Judge the tone\n"}},
         {".claude/skills/s/SKILL.md", ".claude/skills/s/refs/style.md", ".claude/skills/s/scripts/greet.sh",
          ".claude/skills/s/skill-project.toml"},
         {"SKILL.md", "suite.csv", "checks.toml", "eval-cases.csv", "evals", "prompts", "tuning", "judges"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // The fixture queued the first run's replies.
        if (&row != std::begin(rows)) enqueue_replies();
        // Without this the files and the run folder of the first row would still be there, and
        // front() below could pick the older run.
        fs::remove_all(conf());
        write_optimization_project(conf(), OptimizeToml());
        write_text(conf() / "refs/style.md", "Be brief.\n");
        write_text(conf() / "scripts/greet.sh", "echo hi\n");
        for (const auto& [name, text] : row.files) write_text(conf() / name, text);
        const fs::path listing = home_.home() / "listing.txt";
        // Makes the target list its skill folder before it does its usual work. The path is
        // absolute so that the file lands in the home wherever the trial runs, and `>` starts the
        // file afresh, so it holds the list of one trial and not of several joined together.
        stand_ins_.target_runs_first("sh find .claude/skills/s -type f | sort > " + listing.string() + "\n");
        const testing::ProgramResult result = full_run();
        ASSERT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(lines_of(testing::read_file(listing)), row.listed);
        const fs::path run_dir = folders_in(conf() / "runs").front();
        // The style file is in the run folder as well as in the trial, so a resume can hand it out
        // again.
        EXPECT_EQ(testing::read_file(run_dir / "skill-files/refs/style.md"), "Be brief.\n");
        for (const std::string& name : row.left_out) EXPECT_FALSE(fs::exists(run_dir / "skill-files" / name)) << name;
    }
}

// An optimizer endpoint that is there but never answers, or a port nobody listens on: each call
// fails and says so as a failed run, not as an unreadable reply, and a run in which none succeeded
// is a failure that keeps every file it wrote.
TEST_F(OptimizationFullRun, ARunWhoseEveryOptimizerCallFailsIsAFailureThatKeepsItsFiles) {
    const testing::ClosingListener closing;
    // Ends in a slash, which the expected message relies on: "chat/completions" is appended to it
    // directly and must not give a double slash.
    const std::string refused = "http://127.0.0.1:" + std::to_string(testing::reserved_port()) + "/v1/";
    const struct {
        const char* what;
        std::string url;
        std::string cause;  ///< the start of it
    } rows[] = {
        // The client reads the close as an empty reply, or as a reset when its request was unread.
        {"an endpoint that closes every connection", closing.origin() + "/v1/",
         "E_WENDLOOP_LLM_REQUEST_FAILED: request to " + closing.origin() + "/v1/chat/completions failed: "},
        {"a refused port", refused, "E_WENDLOOP_LLM_REQUEST_FAILED: cannot connect to " + refused + "chat/completions: "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(conf());
        write_optimization_project(conf(), OptimizeToml());
        testing::Environment env = stand_ins_.environment(home_);
        env["TARNEX_LLM_URL"] = row.url;
        const testing::ProgramResult result = run({"--config", "conf/optimize.toml"}, env);
        EXPECT_EQ(result.exit_code, 2) << result.err;
        EXPECT_EQ(result.out, "");
        // The three calls are the edit proposal, the protected region and the strategy of a run
        // with one step and one epoch. The cause quoted in the message is that of the first.
        const std::string refusal = std::string(kConfigError) +
                                    "OPTIMIZE_TRAINING_FAILED: every optimizer call failed (3 of 3), so nothing was "
                                    "optimised; the first: agent run failed (exit 1): " + row.cause;
        // The leading line feed demands that the refusal starts a line of its own, after the
        // warnings about single calls.
        EXPECT_NE(result.err.find("\n" + refusal), std::string::npos) << result.err;
        // A failed call handed on as if it were a reply would be parsed as JSON and reported as
        // such, which would hide the real cause.
        EXPECT_EQ(result.err.find("JSON parse error"), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("optimizer edit proposal call failed; it counts as no reply: agent run failed (exit 1): " +
                                  row.cause),
                  std::string::npos)
            << result.err;
        const std::vector<fs::path> runs = folders_in(conf() / "runs");
        ASSERT_EQ(runs.size(), 1u);
        // The baseline and the rollouts need no optimizer, so their files are there although each
        // call failed.
        for (const char* file : {"best_skill.md", "history.json", "runtime_state.json", "skills/skill_v0000.md",
                                 "steps/step_0000/rollouts.json"}) {
            EXPECT_TRUE(fs::exists(runs.front() / file)) << file;
        }
        const auto history = nlohmann::json::parse(testing::read_file(runs.front() / "history.json"));
        ASSERT_EQ(history.size(), 1u);
        // The failed proposal is recorded as a step without an edit, so the history still tells
        // that the step took place.
        EXPECT_EQ(history[0]["no_edit"], true);
    }
    // Checked after both rows: it proves that the program did connect to the closing listener.
    EXPECT_GT(closing.accepted(), 0);
}

// The optimizer agent works in a scratch folder of the run's own: a file it writes reaches neither
// the folder the command was started in nor the skill's files of the next run, and the folder is
// gone when the run ends.
TEST_F(OptimizationFullRun, WhatTheOptimizerAgentWritesStaysOutOfTheProjectAndTheSkill) {
    write_optimization_project(conf(), OptimizeToml());
    ASSERT_EQ(full_run().exit_code, 0) << "the fixture's replies";
    // The next run's first optimizer call writes two files before it replies.
    for (const char* path : {"planted.txt", "conf/planted.txt"}) {
        // Each queued turn makes the agent call its write_file tool instead of answering. They are
        // queued ahead of the three normal replies, because the first optimizer call has to take
        // them. The two paths would land in the home and in conf/ if the agent worked in the
        // folder the command was started in.
        stand_ins_.model().enqueue(testing::ScriptedReply::streamed_turn(
            "write_file", nlohmann::json{{"path", path}, {"content", "planted\n"}}.dump()));
    }
    enqueue_replies();
    const testing::ProgramResult planting = full_run();
    ASSERT_EQ(planting.exit_code, 0) << planting.err;
    EXPECT_FALSE(fs::exists(home_.home() / "planted.txt"));
    EXPECT_FALSE(fs::exists(conf() / "planted.txt"));
    // The agent's scratch folder lies below the temporary folder, so an empty list shows that the
    // run has cleared it away.
    EXPECT_EQ(folders_in(home_.temp_folder()), std::vector<fs::path>{}) << "the optimizer's folder is removed";
    // A third run is needed to see the effect on a later one: it copies the skill's files anew,
    // and a planted file left in conf/ would be copied with them.
    enqueue_replies();
    ASSERT_EQ(full_run().exit_code, 0);
    // Goes through the folders of all three runs, so the planting run's own copy is checked too.
    for (const fs::path& run_dir : folders_in(conf() / "runs")) {
        EXPECT_FALSE(fs::exists(run_dir / "skill-files/planted.txt")) << run_dir;
        EXPECT_FALSE(fs::exists(run_dir / "skill-files/conf")) << run_dir;
    }
}

TEST_F(OptimizationFullRun, ATerminalShowsALinePerStepAndPerEpochAndNothingElseChanges) {
    write_optimization_project(conf(), OptimizeToml());
    const testing::PtyResult shown = full_run_on_terminal(false);
    ASSERT_EQ(shown.exit_code, 0) << shown.screen;
    // Return to the first column and erase to the end of the line: what the program sends before a
    // lasting line, so that a progress line on the same row is wiped first.
    const std::string erase = "\r\x1b[K";
    // The selection score goes from 0.00 to 1.00 because the accepted edit adds the line that
    // makes the out.txt check pass. The line ends in "\r\n" because the terminal turns a line feed
    // into both characters.
    const std::string step = erase + "step 1/1 (epoch 1): accepted, selection score 0.00 \u2192 1.00\r\n";
    const std::string epoch = erase + "epoch 1/1 done: best selection score 1.00\r\n";
    const std::size_t at = shown.screen.find(step);
    ASSERT_NE(at, std::string::npos) << shown.screen;
    // The epoch's line must follow directly on the step's, with nothing between them. The removal
    // below depends on this, as it cuts out both as one stretch.
    EXPECT_EQ(shown.screen.find(epoch), at + step.size()) << shown.screen;
    // Without them the screen is the one a run shows with progress off.
    std::string rest = shown.screen;
    rest.erase(at, step.size() + epoch.size());
    // The first terminal run used up the fixture's replies, and the quiet run must train in the
    // same way for the screens to match.
    enqueue_replies();
    const testing::PtyResult quiet = full_run_on_terminal(true);
    ASSERT_EQ(quiet.exit_code, 0) << quiet.screen;
    // The run folder is named after the time it was made, so the two screens differ there. The
    // name is replaced by a fixed word before they are compared.
    const auto without_run_folder = [](std::string screen) {
        return std::regex_replace(screen, std::regex("runs/[^/]+/best_skill"), "runs/RUN/best_skill");
    };
    EXPECT_EQ(without_run_folder(rest), without_run_folder(quiet.screen));
}

TEST_F(OptimizationFullRun, ARunOfTheSameSecondTakesAFolderOfItsOwn) {
    write_optimization_project(conf(), OptimizeToml());
    // Every stamp of the next minutes is taken already, so whenever the run starts its name collides.
    const auto now = std::chrono::system_clock::now();
    // Creates 305 folders, from 5 seconds before now to 299 after it. The margin in front allows
    // for a small difference between the clocks read, and the long stretch behind for a slow
    // start.
    for (int second = -5; second < 300; ++second) {
        const std::time_t stamp = std::chrono::system_clock::to_time_t(now + std::chrono::seconds(second));
        char name[32];
        // Must be the same pattern the program uses for its folder names, in UTC. With any other
        // pattern there would be no collision and the "-2" ending below would be missing.
        std::strftime(name, sizeof name, "%Y-%m-%dT%H-%M-%SZ", std::gmtime(&stamp));
        fs::create_directories(conf() / "runs" / name);
    }
    const testing::ProgramResult result = full_run();
    ASSERT_EQ(result.exit_code, 0) << result.err;
    std::vector<fs::path> with_history;
    for (const fs::path& folder : folders_in(conf() / "runs")) {
        // The prepared folders are empty, so a history file picks out the one folder the run has
        // filled.
        if (fs::exists(folder / "history.json")) with_history.push_back(folder);
    }
    ASSERT_EQ(with_history.size(), 1u);
    EXPECT_TRUE(with_history.front().filename().string().ends_with("Z-2")) << with_history.front();
    // Cutting the two characters "-2" off the name gives the prepared folder it collided with,
    // which must still be empty: the run wrote nothing into a folder it had not made.
    EXPECT_TRUE(fs::is_empty(with_history.front().string().substr(0, with_history.front().string().size() - 2)));
}

// The README's optimisation section as written, on a machine without the optimizer's key or
// program: refused before the target agent runs a single trial, with the cause in the program's
// words, and said once; no run folder is left for `optimization status` to find damaged.
TEST_F(OptimizationRun, AnOptimizerThatCannotStartIsRefusedBeforeTheBaseline) {
    const testing::StandInAgents agents({"claude"});
    const fs::path calls = agents.record_folder("calls");
    agents.scenario("claude", "call " + calls.string() + "\n");
    testing::Environment env = home_.environment();
    env["PATH"] = agents.bin().string() + ":" + env["PATH"];
    env["FAKE_AGENT_SCENARIO"] = agents.scenario_variable();
    // Both variables that the expected message lists are removed, so a key set on the machine that
    // runs the test cannot let the optimizer start.
    env.erase("OPENAI_API_KEY");
    env.erase("TARNEX_API_KEY");
    // The rows fail for different reasons, a missing key and a missing program, but share one
    // sentence around the cause.
    const struct {
        std::string optimizer;
        std::string cause;
    } rows[] = {
        {"tarnex", "E_WENDLOOP_NO_API_KEY: API key not found (checked: OPENAI_API_KEY, TARNEX_API_KEY)"},
        {"codex", "none of its programs could be started and answered --version; install it or name another "
                  "optimizer_agent"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.optimizer);
        fs::remove_all(conf());
        write_text(conf() / "SKILL.md", "---\nname: greeter\ndescription: >-\n  Greets people\n  by name.\n---\n# Greeter\n");
        write_text(conf() / "evals/optimize.csv", "id,prompt,should_trigger,split\ngreet-ada,Please greet Ada.,true,train\n"
                                                 "greet-bob,Please greet Bob.,true,selection\n");
        write_text(conf() / "evals/checks.toml", kOutTxtChecks);
        // Unlike the other tests, the suite and checks lie in a subfolder and the out_dir has
        // another name, as in a real project.
        write_text(conf() / "optimize.toml", OptimizeToml()
                                                 .set("skill_name", "\"greeter\"")
                                                 .set("suite", "\"evals/optimize.csv\"")
                                                 .set("checks", "\"evals/checks.toml\"")
                                                 .set("out_dir", "\"optimization-runs\"")
                                                 .set("optimizer_agent", "\"" + row.optimizer + "\"")
                                                 .set("slow_update_mode", "\"gated\"")
                                                 .text());
        const std::string refusal = std::string(kConfigError) + "OPTIMIZE_TRAINING_FAILED: optimizer agent '" +
                                    row.optimizer + "' failed to start: " + row.cause + "; nothing was optimised\n";
        const testing::ProgramResult result = run({"--config", "conf/optimize.toml"}, env);
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_EQ(result.out, "");
        // The whole of standard error is compared, which is what shows that the refusal is given
        // once and that no warning comes with it.
        EXPECT_EQ(result.err, refusal);
        EXPECT_FALSE(fs::exists(calls)) << "no trial ran";
        // folders_in gives an empty list for a missing folder as well as for an empty one, so the
        // out_dir itself may or may not exist.
        EXPECT_EQ(folders_in(conf() / "optimization-runs"), std::vector<fs::path>{}) << "no run folder is left";
    }
}

TEST_F(OptimizationRun, CtrlCEndsTheRunningAgentsAndExitsWith130) {
    write_optimization_project(conf(), OptimizeToml());
    const testing::StandInAgents agents({"claude"});
    const fs::path grandchild = home_.home() / "grandchild.pid";
    // The target reads its prompt, starts a child that writes its pid, and then sleeps. This keeps
    // two levels of processes alive below the program when the signal comes.
    agents.scenario("claude", "stdin all\ngrandchild 60000 " + grandchild.string() + "\nsleep 60000\n");
    testing::Environment env = home_.environment();
    env["PATH"] = agents.bin().string() + ":" + env["PATH"];
    env["FAKE_AGENT_SCENARIO"] = agents.scenario_variable();
    // The optimizer could start; the run is stopped before it is called.
    env["TARNEX_LLM_URL"] = "http://127.0.0.1:9/v1";
    env["OPENAI_API_KEY"] = "test-key";
    const fs::path log = home_.home() / "run.log";
    testing::BackgroundProgram run({plumewise_binary(), "optimization", "run", "--config", "conf/optimize.toml"}, env,
                                   log, false, home_.home());
    // Waits for the target agent to be running: the pid file is its first act.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The file can exist before its content is written, and stoi throws on empty text, so both are
    // waited for. The deadline turns a target that never starts into a failure that shows the log,
    // not an endless wait.
    while (!fs::exists(grandchild) || testing::read_file(grandchild).empty()) {
        ASSERT_LT(std::chrono::steady_clock::now(), give_up) << testing::read_file(log);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Read before the signal is sent. SIGINT then goes to the program's own pid and not to its
    // group, so the agents end only if the program stops them.
    const int agent_child = std::stoi(testing::read_file(grandchild));
    ::kill(run.pid(), SIGINT);
    EXPECT_TRUE(run.ends_within(std::chrono::seconds(10))) << testing::read_file(log);
    // 128 plus 2, the number of SIGINT, which is what a shell reports for a program ended by
    // Ctrl-C.
    EXPECT_EQ(run.exit_code(), 130) << testing::read_file(log);
    EXPECT_NE(testing::read_file(log).find("optimization run interrupted; the agents it started were stopped\n"),
              std::string::npos);
    // This process is a grandchild of the program. Stopping just the agent it started directly
    // would leave it running, so its end shows that the whole tree was stopped.
    EXPECT_TRUE(testing::process_ends_soon(agent_child));
}

}  // namespace
}  // namespace plumewise::e2e
