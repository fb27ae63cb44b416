// One whole training run through the real trial runner and checks: the target is the claude
// stand-in, which writes out.txt only when its deployed skill holds the marker line; the optimizer
// is the built-in agent against a scripted chat endpoint on 127.0.0.1.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "plumewise/agents/evals/runner/eval_runner.hpp"
#include "plumewise/agents/skillopt/state/runtime_state.hpp"
#include "plumewise/agents/skillopt/training/run_driver.hpp"
#include "plumewise/testing/optimization_stand_ins.hpp"
#include "plumewise/testing/recorded_voice.hpp"
#include "plumewise/testing/scoped_env.hpp"
#include "plumewise/testing/scratch_dir.hpp"
#include "trainer_fakes.hpp"

namespace plumewise::agents::skillopt::training {
namespace {

namespace fs = std::filesystem;
using plumewise::testing::read_file;

const std::string kMarkerLine(plumewise::testing::kWriteOutLine);

// Wraps the JSON in a fenced reply, the form in which the scripted model hands its answers to the
// optimizer.
plumewise::testing::ScriptedReply answer(const nlohmann::json& value) {
    return plumewise::testing::fenced_json_reply(value.dump());
}


TEST(IntegrationRun, AcceptsTheMarkerEditAndLeavesTheRunDirectoryComplete) {
    plumewise::testing::OptimizationStandIns stand_ins("s");
    plumewise::testing::ScriptedModel& model = stand_ins.model();
    // Replies are used in the order they are queued, so this must follow the run: the step's edit,
    // then the protected region, then the strategy at the end of the epoch.
    model.enqueue(answer({{"edits", {{{"op", "append"}, {"content", std::string(kMarkerLine) + "\n"}, {"impact", 1}}}}}));
    model.enqueue(answer({{"protected_region", "\nKeep it short.\n"}}));
    model.enqueue(answer({{"strategy", "1. Write files."}}));
    const plumewise::testing::ScratchDir home;
    // The pointers keep the variables set until the test ends; objects local to the loop would be
    // gone before the run starts.
    std::vector<std::unique_ptr<plumewise::testing::ScopedEnv>> variables;
    for (const auto& [name, value] : stand_ins.variables(home.path() / "sessions")) {
        variables.push_back(std::make_unique<plumewise::testing::ScopedEnv>(name, value));
    }
    const plumewise::testing::ScopedEnv user_home("HOME", home.path().string());

    config::RunConfig config = testing::fake_config();
    // Only the optimizer changes; the target agent stays "claude" from fake_config.
    config.optimizer_agent = "tarnex";
    // One train case at batch size 1 for one epoch gives a single step, which is why just
    // step_0000 and one history record are expected.
    const std::vector<EvalCase> cases = {testing::make_case("t1", "train"), testing::make_case("s1", "selection")};
    const std::vector<evals::checks::CheckDefinition> checks = {{evals::checks::FileExists{.path = "out.txt"}}};
    const plumewise::testing::ScratchDir run;
    plumewise::testing::RecordedVoice messages;
    // The environment snapshot is taken here, so the variables and HOME above have to be set
    // first.
    const evals::runner::EvalRunner runner(foundation::platform::EnvironmentSnapshot::current(), messages);

    const TrainingOutcome outcome = optimize_skill(config, "# Skill\n", "s", cases, checks, run.path(), runner, messages);

    // One call for each queued reply; a further request to the model would show up in this count.
    EXPECT_EQ(model.calls(), 3u);
    // The selection case passes only once the appended line makes the target write out.txt.
    EXPECT_EQ(outcome.best_score, 1.0);
    const std::string best = read_file(run.path() / "best_skill.md");
    EXPECT_NE(best.find(kMarkerLine), std::string::npos) << best;
    EXPECT_NE(best.find("Keep it short."), std::string::npos) << best;
    EXPECT_TRUE(fs::exists(run.path() / "skills/skill_v0000.md"));
    // Version 0 is the starting text, and the accepted edit must appear in version 1.
    EXPECT_NE(read_file(run.path() / "skills/skill_v0001.md").find(kMarkerLine), std::string::npos);
    for (const char* file : {"rollouts.json", "patch.json", "update.json", "gate.json"}) {
        EXPECT_TRUE(fs::exists(run.path() / "steps/step_0000" / file)) << file;
    }
    EXPECT_TRUE(fs::exists(run.path() / "epoch_00/slow_update.json"));
    EXPECT_TRUE(fs::exists(run.path() / "epoch_00/meta_skill.json"));
    const auto history = nlohmann::json::parse(read_file(run.path() / "history.json"));
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0]["accepted"], true);
    // Accepting the edit moves the current score up to the candidate's.
    EXPECT_EQ(history[0]["score_current"], 1.0);
    // Rollouts are taken before the step's edit is applied, so this score belongs to the starting
    // skill.
    const auto rollouts = nlohmann::json::parse(read_file(run.path() / "steps/step_0000/rollouts.json"));
    EXPECT_EQ(rollouts[0]["score"], 0.0) << "the baseline skill makes the agent write nothing";
    const state::RuntimeState state = state::RuntimeState::load(run.path());
    // The single epoch was number 0, so the saved position names epoch 1 as next.
    EXPECT_EQ(state.epoch, 1u);
    EXPECT_EQ(state.optimizer_strategy, "1. Write files.");
}

}  // namespace
}  // namespace plumewise::agents::skillopt::training
