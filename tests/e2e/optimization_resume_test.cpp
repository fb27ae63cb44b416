// `optimization resume` (and `optimization run --resume`): what it refuses while writing
// nothing, how it ends a run that has no steps left, and a run killed between steps carried on.

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "optimization_project.hpp"
#include "plumewise/testing/optimization_stand_ins.hpp"
#include "plumewise/testing/tree_snapshot.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;

std::set<std::string> listing(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // The size of a folder is implementation-defined, so a folder counts as 0 and shows up by
        // name alone. A skill.md holding "# Skill" and a line feed becomes "skill.md:8".
        const std::uintmax_t size = entry.is_regular_file() ? fs::file_size(entry.path()) : 0;
        names.insert(fs::relative(entry.path(), folder).string() + ":" + std::to_string(size));
    }
    return names;
}

// Tests build folders through at(), which gives a path below the home, but hand resume() the bare
// name. The messages they expect therefore show the name as typed, such as "rd/best_skill.md".
class OptimizationResume : public ::testing::Test {
protected:
    testing::ProgramResult resume(const std::string& run_dir) {
        return run_plumewise(home_, {"optimization", "resume", run_dir});
    }
    fs::path at(const std::string& name) const { return home_.home() / name; }

    testing::ScratchHome home_;
};

// All the folders are prepared first, then resumed in turn by the loop at the end, which compares
// each one's listing around its own run.
TEST_F(OptimizationResume, RefusesARunDirectoryItCannotContinueAndWritesNothing) {
    write_run_dir(at("no_state"));
    write_run_dir(at("empty_state"));
    // An empty object is valid JSON, so the refusal comes from the missing `config` field and not
    // from the parser.
    write_text(at("empty_state/runtime_state.json"), "{}");
    write_run_dir(at("no_checks"));
    // Replaces the configuration just written. Without `optimizer_agent` the program falls back to
    // the target agent and warns, which is why this case expects a warning ahead of its error.
    write_text(at("no_checks/optimize.toml"), OptimizeToml()
                                                .set("skill", "\"skill.md\"")
                                                .set("suite", "\"suite.csv\"")
                                                .drop("checks")
                                                .drop("optimizer_agent")
                                                .text());
    // This text is not JSON, yet the case expects the complaint about empty checks: the checks are
    // judged before the saved state is read.
    write_text(at("no_checks/runtime_state.json"), "not read");
    write_run_dir(at("both"));
    // The second file has n_epochs 0, which would be refused if it were used. The case expects the
    // optimizer's start failure instead, so optimize.toml wins when both names are present.
    write_text(at("both/skillopt.toml"), OptimizeToml().set("n_epochs", "0").text());
    write_run_dir(at("only_second"));
    fs::rename(at("only_second/optimize.toml"), at("only_second/skillopt.toml"));
    // Overwrites the renamed file with n_epochs 0. The expected range error can only come from
    // reading skillopt.toml, which shows that the second name is accepted when it stands alone.
    write_text(at("only_second/skillopt.toml"),
             OptimizeToml().set("skill", "\"skill.md\"").set("suite", "\"suite.csv\"").set("n_epochs", "0").text());
    fs::create_directories(at("rd2"));
    write_run_dir(at("state_folder"));
    // A folder under the state's name exists but cannot be read as a file, so it must be reported
    // as corrupt and not be taken for a run without a state.
    fs::create_directories(at("state_folder/runtime_state.json"));
    // Without a saved state the run starts from its baseline, once its optimizer can start.
    const std::string no_optimizer = "optimizer agent 'tarnex' failed to start: E_WENDLOOP_NO_API_KEY: API key not "
                                     "found (checked: OPENAI_API_KEY, TARNEX_API_KEY); nothing was optimised\n";
    const std::string training = std::string(kConfigError) + "OPTIMIZE_TRAINING_FAILED: ";
    const struct {
        std::string run_dir;
        std::string expected;  ///< the start of standard error
    } cases[] = {
        {"nodir", std::string(kConfigError) + "OPTIMIZE_RUN_DIR_MISSING: run directory not found: nodir\n"},
        {"rd2", std::string(kConfigError) + "OPTIMIZE_RUN_DIR_CORRUPT: missing optimize.toml in run directory: rd2\n"},
        {"no_state", training + no_optimizer},
        {"empty_state",
         training + "TEXTGRAD_RESUME_STATE_CORRUPT: malformed runtime_state.json: missing field `config` at line 1 column 2\n"},
        {"state_folder", training + "TEXTGRAD_RESUME_STATE_CORRUPT: cannot read runtime_state.json: Is a directory\n"},
        {"no_checks", "OPTIMIZE_OPTIMIZER_DEFAULT_WARN: optimizer_agent not set, defaulting to target_agent 'claude'\n" +
                          training + "SKILLOPT_EMPTY_CHECKS: "},
        {"both", training + no_optimizer},
        {"only_second", std::string(kConfigError) + "SKILLOPT_FIELD_OUT_OF_RANGE: n_epochs must be >= 1\n"},
    };
    for (const auto& c : cases) {
        // The "nodir" case has no folder, and iterating over a missing one throws, so the listing
        // is taken and compared just for folders that exist.
        const bool exists = fs::exists(at(c.run_dir));
        const std::set<std::string> before = exists ? listing(at(c.run_dir)) : std::set<std::string>{};
        const testing::ProgramResult result = resume(c.run_dir);
        EXPECT_EQ(result.exit_code, 2) << c.run_dir;
        EXPECT_EQ(result.out, "") << c.run_dir;
        // rfind with position 0 can match at the very start alone, which makes this a prefix test.
        EXPECT_EQ(result.err.rfind(c.expected, 0), 0u) << c.run_dir << ": " << result.err;
        // An expectation that ends in a line feed is the whole of standard error. The "no_checks"
        // text stops at ": " and is held to the prefix test above.
        if (c.expected.ends_with("\n")) EXPECT_EQ(result.err, c.expected) << "nothing follows the refusal";
        if (exists) EXPECT_EQ(listing(at(c.run_dir)), before) << c.run_dir;
    }
}

TEST_F(OptimizationResume, ARunWithNoEpochLeftEndsWithItsClosingLine) {
    write_run_dir(at("rd"));
    // Epoch 1 is saved with n_epochs 1. Epochs count from 0, so the single epoch is done and
    // nothing is left to train.
    const std::string state = runtime_state_json(1);
    write_text(at("rd/runtime_state.json"), state);
    // The history's length picks the closing line: with no record the program says that no steps
    // were executed and warns about it.
    write_text(at("rd/history.json"), "[]");
    const testing::ProgramResult none = resume("rd");
    EXPECT_EQ(none.exit_code, 0) << none.err;
    EXPECT_EQ(none.out, "No training steps were executed. Best skill (unchanged from input): rd/best_skill.md\n");
    EXPECT_EQ(none.err.rfind("OPTIMIZE_ZERO_STEPS_WARN: training completed with zero recorded steps", 0), 0u)
        << none.err;
    // A resume with nothing to do must leave the saved state byte for byte as it was.
    EXPECT_EQ(testing::read_file(at("rd/runtime_state.json")), state);

    // Two empty records are enough to turn the closing line into "Run complete"; this test puts
    // nothing in them.
    write_text(at("rd/history.json"), "[{}, {}]");
    // Both spellings of a resume must end alike. The second names a configuration that does not
    // exist, so it succeeds only if `--resume` takes everything from the run directory.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"optimization", "resume", "rd"},
             {"optimization", "run", "--config", "does-not-exist.toml", "--resume", "rd"}}) {
        const testing::ProgramResult done = run_plumewise(home_, args);
        EXPECT_EQ(done.exit_code, 0) << done.err;
        EXPECT_EQ(done.out, "Run complete. Best skill: rd/best_skill.md\n") << args[1];
    }
    // The saved configuration decides the epochs; the run directory's file is still checked.
    write_text(at("rd/optimize.toml"), OptimizeToml()
                                          .set("skill", "\"skill.md\"")
                                          .set("suite", "\"suite.csv\"")
                                          .set("checks", "\"checks.toml\"")
                                          .set("n_epochs", "5")
                                          .text());
    // The file now says 5 epochs while the saved state says 1. Were the file's number used, epochs
    // 1 to 4 would still be due.
    EXPECT_EQ(resume("rd").exit_code, 0) << "no epoch of the saved run is left";
}

class OptimizationResumeTraining : public OptimizationResume {
protected:
    OptimizationResumeTraining() : stand_ins_("s") {}
    /// The optimizer's replies of a one-step run: an edit, the protected region, the strategy.
    void enqueue_one_step_replies() {
        // A skill with this line passes the out.txt check and one without it fails, as the scores
        // 1.0 and 0.0 in the best-text test below show. Appending it is therefore an improvement
        // the gate can accept.
        const nlohmann::json append = {{"op", "append"}, {"content", testing::kWriteOutLine}, {"impact", 1}};
        stand_ins_.model().enqueue(testing::fenced_json_reply(nlohmann::json{{"edits", {append}}}.dump()));
        stand_ins_.model().enqueue(testing::fenced_json_reply(R"({"protected_region": "\nR\n"})"));
        stand_ins_.model().enqueue(testing::fenced_json_reply(R"({"strategy": "S"})"));
    }
    testing::ProgramResult plumewise(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {plumewise_binary()};
        argv.insert(argv.end(), args.begin(), args.end());
        return testing::run_program({.argv = argv, .env = stand_ins_.environment(home_), .cwd = home_.home()});
    }
    testing::OptimizationStandIns stand_ins_;
};

// A run stopped before it saved its first state, while its baseline trials ran: its folder holds
// the configuration and copies, and a resume runs the baseline there and ends where an
// uninterrupted run ends.
TEST_F(OptimizationResumeTraining, ARunInterruptedDuringItsBaselineResumesToTheResultOfAWholeRun) {
    write_optimization_project(at("whole"), OptimizeToml());
    enqueue_one_step_replies();
    ASSERT_EQ(plumewise({"optimization", "run", "--config", "whole/optimize.toml"}).exit_code, 0);
    // The folder's name is chosen by the program. This project was run once, so the first entry of
    // its out_dir is that run; the assertion before it guards against an out_dir with nothing in
    // it.
    const fs::path whole = fs::directory_iterator(at("whole/runs"))->path();

    write_optimization_project(at("cut"), OptimizeToml());
    const fs::path pid_file = at("trial.pid");
    // Holding the first target trial keeps the run inside its baseline, so the interruption cannot
    // come after the first saved state.
    stand_ins_.hold_first_target_trial(at("calls"), pid_file);
    testing::BackgroundProgram run({plumewise_binary(), "optimization", "run", "--config", "cut/optimize.toml"},
                                   stand_ins_.environment(home_), at("run.log"), false, home_.home());
    // Waiting for the pid proves that the trial is running. A signal sent earlier could hit the
    // program while it is still starting up.
    const int trial_child = std::stoi(text_once_written(pid_file, at("run.log")));
    ::kill(run.pid(), SIGINT);
    ASSERT_TRUE(run.ends_within(std::chrono::seconds(20))) << testing::read_file(at("run.log"));
    // 130 is the shell's convention for an end by SIGINT: 128 plus signal number 2.
    EXPECT_EQ(run.exit_code(), 130) << testing::read_file(at("run.log"));
    EXPECT_TRUE(testing::process_ends_soon(trial_child));
    const fs::path cut = fs::directory_iterator(at("cut/runs"))->path();
    // Without this the resume below could pick up a saved state and never show that the baseline
    // is run again.
    EXPECT_FALSE(fs::exists(cut / "runtime_state.json"));
    EXPECT_EQ(temporaries_below(cut), std::vector<std::string>{});

    // The whole run used up the first set of replies, and the interrupted run stopped before it
    // asked the optimizer anything, so the resume needs a set of its own.
    enqueue_one_step_replies();
    const std::string shown = fs::relative(cut, home_.home()).string();
    const testing::ProgramResult resumed = plumewise({"optimization", "resume", shown});
    ASSERT_EQ(resumed.exit_code, 0) << resumed.err;
    EXPECT_EQ(resumed.out, "Run complete. Best skill: " + shown + "/best_skill.md\n");
    // Version 0 is the starting text and version 1 the edited one. Equal bytes in all three files
    // mean that the interruption left no trace in the skill.
    for (const char* file : {"best_skill.md", "skills/skill_v0000.md", "skills/skill_v0001.md"}) {
        EXPECT_EQ(testing::read_file(cut / file), testing::read_file(whole / file)) << file;
    }
    // Reduces a saved state to an array of the four values that tell how far training came and how
    // well it scored.
    const auto state = [](const fs::path& run_dir) {
        nlohmann::json json = nlohmann::json::parse(testing::read_file(run_dir / "runtime_state.json"));
        return nlohmann::json{json["epoch"], json["global_step"], json["best_score"], json["current_score"]};
    };
    EXPECT_EQ(state(cut), state(whole));
    EXPECT_EQ(nlohmann::json::parse(testing::read_file(cut / "history.json")).size(),
              nlohmann::json::parse(testing::read_file(whole / "history.json")).size());
    EXPECT_EQ(temporaries_below(cut), std::vector<std::string>{});
}

// A folder that lost its saved state is trained again from its baseline only while it holds no
// training: with any step, epoch, version or history record the resume is refused, and the folder
// is left byte for byte as it was.
TEST_F(OptimizationResumeTraining, AFolderWithoutStateResumesOnlyWhenItHoldsNoTraining) {
    write_optimization_project(at("whole"), OptimizeToml());
    enqueue_one_step_replies();
    ASSERT_EQ(plumewise({"optimization", "run", "--config", "whole/optimize.toml"}).exit_code, 0);
    const fs::path trained = fs::directory_iterator(at("whole/runs"))->path();
    // Removing the state from a fully trained folder gives the first row: much training on disk,
    // but no record of where to go on.
    fs::remove(trained / "runtime_state.json");
    // Builds a folder with just what a run holds before its first step: version 0, an empty
    // history and an empty steps folder. These must not count as training; the refused rows each
    // add one thing to it that does.
    const auto untrained = [&](const std::string& name) {
        write_run_dir(at(name));
        write_text(at(name + "/best_skill.md"), "# Skill\n");
        write_text(at(name + "/skills/skill_v0000.md"), "# Skill\n");
        write_text(at(name + "/history.json"), "[]");
        fs::create_directories(at(name + "/steps"));
        return at(name);
    };
    const std::string refusal = std::string(kConfigError) +
                                "OPTIMIZE_TRAINING_FAILED: TEXTGRAD_RESUME_STATE_CORRUPT: cannot read "
                                "runtime_state.json: No such file or directory\n";
    const struct {
        const char* what;
        std::function<fs::path()> make;
        bool resumes;
    } rows[] = {
        {"a whole run's folder", [&] { return trained; }, false},
        {"a history record", [&] { const fs::path d = untrained("history"); write_text(d / "history.json", "[{}]"); return d; }, false},
        {"an unreadable history", [&] { const fs::path d = untrained("bad_history"); write_text(d / "history.json", "[{"); return d; }, false},
        {"a step folder", [&] { const fs::path d = untrained("step"); fs::create_directories(d / "steps/step_0000"); return d; }, false},
        {"an epoch folder", [&] { const fs::path d = untrained("epoch"); fs::create_directories(d / "epoch_00"); return d; }, false},
        {"a second version", [&] { const fs::path d = untrained("version"); write_text(d / "skills/skill_v0001.md", "# V1\n"); return d; }, false},
        {"nothing but its starting files", [&] { return untrained("fresh"); }, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const fs::path run_dir = row.make();
        // Taken after make() has built the folder, so the snapshot holds the row's own damage and
        // any difference later is the program's doing.
        const auto before = testing::tree_snapshot(run_dir);
        // Replies are queued for the resuming row alone, since a refused row would leave them
        // waiting for a later one.
        if (row.resumes) enqueue_one_step_replies();
        const std::size_t asked = stand_ins_.model().calls();
        const testing::ProgramResult result = plumewise({"optimization", "resume", run_dir.string()});
        if (row.resumes) {
            ASSERT_EQ(result.exit_code, 0) << result.err;
            EXPECT_EQ(result.out, "Run complete. Best skill: " + (run_dir / "best_skill.md").string() + "\n");
            // The first row was refused and left untouched, so the trained folder can still serve
            // as the reference here.
            EXPECT_EQ(testing::read_file(run_dir / "best_skill.md"), testing::read_file(trained / "best_skill.md"));
            // One train case, a batch of 1 and one epoch make one step, hence one history record.
            EXPECT_EQ(nlohmann::json::parse(testing::read_file(run_dir / "history.json")).size(), 1u);
            continue;
        }
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, refusal);
        EXPECT_EQ(testing::tree_snapshot(run_dir), before);
        EXPECT_EQ(stand_ins_.model().calls(), asked) << "no optimizer call was made";
    }
}

TEST_F(OptimizationResumeTraining, TrainingContinuesFromTheBestTextWhenThereIsOne) {
    for (const bool with_best : {false, true}) {
        const std::string name = with_best ? "with_best" : "without_best";
        write_run_dir(at(name));
        // Epoch 0 and global step 0 mean that no step was taken yet, so the resume trains step 0
        // and writes its rollouts.
        write_text(at(name + "/runtime_state.json"), runtime_state_json(0));
        if (with_best) write_text(at(name + "/best_skill.md"), "# Best\n" + std::string(testing::kWriteOutLine) + "\n");
        // The optimizer proposes no edit, so the first rollout is scored on the text the resume
        // started from.
        testing::enqueue_no_edit_run(stand_ins_.model());
        const testing::ProgramResult result = testing::run_program(
            {.argv = {plumewise_binary(), "optimization", "resume", name},
             .env = stand_ins_.environment(home_),
             .cwd = home_.home()});
        ASSERT_EQ(result.exit_code, 0) << result.err;
        const auto rollouts = nlohmann::json::parse(testing::read_file(at(name + "/steps/step_0000/rollouts.json")));
        // skill.md is the same in both runs and lacks the line that writes out.txt. A score of 1.0
        // can come from best_skill.md alone.
        EXPECT_EQ(rollouts[0]["score"], with_best ? 1.0 : 0.0) << name;
        EXPECT_EQ(result.out, "Run complete. Best skill: " + name + "/best_skill.md\n");
    }
    // The front request belongs to the first run, the one without a best text. The words it must
    // contain come from the state written by runtime_state_json.
    const auto first_prompt = stand_ins_.model().requests().front().body;
    EXPECT_NE(first_prompt.find("Saved strategy."), std::string::npos) << "the saved strategy reaches the optimizer";
}

TEST_F(OptimizationResumeTraining, ARunKilledBetweenStepsIsCarriedOnToItsEnd) {
    // Three train cases with a batch size and accumulation of 1 make three steps in the single
    // epoch, enough to stop after two.
    const std::string suite = "id,prompt,should_trigger,split\nt1,p,true,train\nt2,p,true,train\nt3,p,true,train\n"
                              "s1,p,true,selection\n";
    write_optimization_project(at("conf"), OptimizeToml(), suite);
    const nlohmann::json append = {
        {"op", "append"}, {"content", std::string(testing::kWriteOutLine) + "\n"}, {"impact", 1}};
    const std::string marker_edit = nlohmann::json{{"edits", {append}}}.dump();
    auto held = std::make_shared<testing::ReplyGate>();
    stand_ins_.model().enqueue(testing::fenced_json_reply(marker_edit));
    stand_ins_.model().enqueue(testing::fenced_json_reply(R"({"edits": []})"));
    testing::ScriptedReply third = testing::fenced_json_reply(R"({"edits": []})");
    // The third reply belongs to step 2. Holding it stops the run at a known point, with steps 0
    // and 1 recorded and step 2 under way.
    third.gate = held;
    stand_ins_.model().enqueue(third);
    // These serve the resumed run. The killed one has already taken the third reply, so step 2
    // asks again and gets the first of these, followed by the protected region and the strategy.
    for (const char* reply : {R"({"edits": []})", R"({"protected_region": "\nR\n"})", R"({"strategy": "S"})"}) {
        stand_ins_.model().enqueue(testing::fenced_json_reply(reply));
    }

    testing::BackgroundProgram run({plumewise_binary(), "optimization", "run", "--config", "conf/optimize.toml"},
                                   stand_ins_.environment(home_), at("run.log"), false, home_.home());
    ASSERT_TRUE(held->wait_reached()) << testing::read_file(at("run.log"));
    const fs::path runs = at("conf/runs");
    const fs::path run_dir = fs::directory_iterator(runs)->path();
    EXPECT_EQ(nlohmann::json::parse(testing::read_file(run_dir / "history.json")).size(), 2u);
    // Kills the whole process group with no chance to tidy up. The gate is opened afterwards,
    // because opening it first would let the run go on past the point under test.
    run.kill_group();
    held->open();

    const std::string shown = fs::relative(run_dir, home_.home()).string();
    const testing::ProgramResult resumed = testing::run_program(
        {.argv = {plumewise_binary(), "optimization", "resume", shown},
         .env = stand_ins_.environment(home_),
         .cwd = home_.home()});
    ASSERT_EQ(resumed.exit_code, 0) << resumed.err;
    EXPECT_EQ(resumed.out, "Run complete. Best skill: " + shown + "/best_skill.md\n");
    const auto history = nlohmann::json::parse(testing::read_file(run_dir / "history.json"));
    // Two records from before the kill and one from after it: the repeated step must be neither
    // lost nor recorded twice.
    ASSERT_EQ(history.size(), 3u);
    for (std::size_t step = 0; step < history.size(); ++step) {
        EXPECT_EQ(history[step]["global_step"], step);
        for (const char* file : {"rollouts.json", "patch.json", "update.json", "gate.json"}) {
            EXPECT_TRUE(fs::exists(run_dir / "steps" / ("step_000" + std::to_string(step)) / file)) << step << file;
        }
    }
    // The counter moves from 0 to 1 once the single epoch is finished, the value from which a
    // further resume finds nothing to do.
    EXPECT_EQ(nlohmann::json::parse(testing::read_file(run_dir / "runtime_state.json"))["epoch"], 1);
    // A kill can strike while a file is being written, so the finished folder is searched at every
    // depth for leftover temporary names.
    for (const auto& entry : fs::recursive_directory_iterator(run_dir)) {
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
    }
}

}  // namespace
}  // namespace plumewise::e2e
