/*
 * Runs training epochs against scripted fakes and reads the results back from the run folder. Most
 * fixture tests go through train_run from the beginning; others call run_epoch with their own
 * state and a starting epoch and step, as a resumed run would. Optimizer replies must be queued
 * before the run: an empty queue answers nothing, so by default steps propose no edit and epochs
 * end in their no-op forms. The fakes' recorded prompts and trials then show what was asked, how
 * often and in what order.
 */
#include "plumewise/agents/skillopt/training/epochs.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "plumewise/agents/skillopt/config/textgrad_error.hpp"
#include "plumewise/agents/skillopt/edits/edit.hpp"
#include "plumewise/agents/skillopt/state/run_directory.hpp"
#include "plumewise/agents/skillopt/training/run_driver.hpp"
#include "trainer_fakes.hpp"

namespace plumewise::agents::skillopt::training {
namespace {

namespace fs = std::filesystem;
using optimizer::CallKind;
using plumewise::testing::read_file;
using testing::FakeTrainer;
using testing::fake_config;
using testing::make_case;

const std::string kBegin(edits::kProtectedBegin);
const std::string kEnd(edits::kProtectedEnd);

// Case ids here are single letters, so an order of cases reads as one word, such as "dcab".
std::string ids(const std::vector<EvalCase>& cases) {
    std::string text;
    for (const EvalCase& c : cases) text += c.id;
    return text;
}

std::vector<EvalCase> cases_named(const std::string& names, const std::string& split) {
    std::vector<EvalCase> cases;
    for (const char name : names) cases.push_back(make_case(std::string(1, name), split));
    return cases;
}

TEST(EpochOrder, IsAFixedShuffleOfTheEpoch) {
    const auto train = cases_named("abcd", "train");
    // The orders are pinned because a resumed epoch skips steps by position: another shuffle for
    // the same epoch would repeat some cases and miss others.
    EXPECT_EQ(ids(epoch_order(train, 0)), "dcab");
    EXPECT_EQ(ids(epoch_order(train, 1)), "bdac");
    EXPECT_EQ(ids(epoch_order(train, 1)), "bdac");
    EXPECT_EQ(ids(epoch_order(cases_named("a", "train"), 5)), "a");
}

TEST(ProtectedRegion, IsFoundBetweenTheFirstMarkers) {
    const struct {
        std::string text;
        std::string region;
    } cases[] = {
        {"a" + kBegin + "R" + kEnd + "z", "R"},
        {"a" + kBegin + "R", "R"},
        {"a" + kEnd + "b", ""},
        {kEnd + kBegin + "R", ""},
    };
    for (const auto& row : cases) EXPECT_EQ(protected_region(row.text), row.region) << row.text;
    // Replacing keeps both markers, even around an empty region.
    EXPECT_EQ(with_protected_region("a" + kBegin + "R" + kEnd + "z", ""), "a" + kBegin + kEnd + "z");
    // With the end marker lost there is no closed region to replace, so the text comes back
    // unchanged.
    EXPECT_EQ(with_protected_region("a" + kBegin + "R", "new"), "a" + kBegin + "R");
}

class EpochTest : public ::testing::Test {
protected:
    // Members are initialised before this body runs, so the scratch folder already exists here.
    EpochTest() { state::create_training_folders(fake.run.path(), "skill"); }

    TrainingOutcome train(const std::vector<EvalCase>& cases) { return train_run(fake.trainer, config, cases); }
    state::RuntimeState saved() const { return state::RuntimeState::load(fake.run.path()); }
    // The fixed zero in the name fits epochs 0 to 9 only.
    nlohmann::json epoch_file(const char* name, int epoch = 0) const {
        return nlohmann::json::parse(read_file(fake.run.path() / ("epoch_0" + std::to_string(epoch)) / name));
    }
    std::string error_of(const std::vector<EvalCase>& cases) {
        try {
            train(cases);
        } catch (const config::TextgradError& error) {
            return error.what();
        }
        return "no error";
    }

    FakeTrainer fake;
    config::RunConfig config = fake_config();
    // Two train cases at one case per step make two steps an epoch. There is no test case, so
    // tests that need one add it.
    std::vector<EvalCase> suite = [] {
        auto cases = cases_named("ab", "train");
        cases.push_back(make_case("s", "selection"));
        return cases;
    }();
};

TEST_F(EpochTest, BatchesCoverTheTrainCasesAndTheCountersNameTheNextPosition) {
    // A step takes 2 * 2 = 4 cases, so ten cases split into 4, 4 and 2: three steps an epoch, six
    // in all.
    config.batch_size = 2;
    config.accumulation = 2;
    config.n_epochs = 2;
    auto cases = cases_named("0123456789", "train");
    cases.push_back(make_case("s", "selection"));
    const TrainingOutcome outcome = train(cases);
    EXPECT_EQ(outcome.steps, 6u);
    std::vector<std::size_t> batches;
    for (std::uint32_t step = 0; step < 6; ++step) {
        batches.push_back(nlohmann::json::parse(read_file(state::step_dir(fake.run.path(), step) / "rollouts.json")).size());
    }
    EXPECT_EQ(batches, (std::vector<std::size_t>{4, 4, 2, 4, 4, 2}));
    const state::RuntimeState state = saved();
    // The saved position is the next one to run, so after epochs 0 and 1 it reads epoch 2, step 0.
    EXPECT_EQ(state.epoch, 2u);
    EXPECT_EQ(state.step_in_epoch, 0u);
    EXPECT_EQ(state.global_step, 6u);
}

TEST_F(EpochTest, HugeBatchesRunOneStepPerEpoch) {
    // The product is 2^32, which would wrap to 0 in 32-bit arithmetic and leave a step without
    // cases.
    config.batch_size = 65536;
    config.accumulation = 65536;
    config.n_epochs = 2;
    EXPECT_EQ(train(suite).steps, 2u);
}

TEST_F(EpochTest, RefusalsComeBeforeAnyTrial) {
    config.gate_trials = 0;
    EXPECT_EQ(error_of(suite), "TEXTGRAD_INVALID_CONFIG: gate_trials must be > 0");
    // The bad setting has to go first, or its error would hide the ones that follow.
    config = fake_config();
    // This suite lacks train cases as well, so the row also fixes that the selection check comes
    // first.
    EXPECT_EQ(error_of(cases_named("x", "test")), "TEXTGRAD_NO_SELECTION_CASES: EvalSuite has zero cases tagged 'selection'");
    EXPECT_EQ(error_of({}), "TEXTGRAD_NO_SELECTION_CASES: EvalSuite has zero cases tagged 'selection'");
    EXPECT_TRUE(error_of(cases_named("s", "selection")).starts_with("TEXTGRAD_NO_TRAIN_CASES: "));
    EXPECT_TRUE(fake.runner.trials.empty());
}

TEST_F(EpochTest, AStepFileThatCannotBeWrittenEndsTheRunAndKeepsTheSavedState) {
    // A folder under the file's name makes the write of gate.json fail.
    fs::create_directories(state::step_dir(fake.run.path(), 0) / "gate.json");
    EXPECT_TRUE(error_of(suite).starts_with("TEXTGRAD_IO: "));
    // That the state loads at all shows it was saved before the first step finished; the failed
    // step is not counted.
    EXPECT_EQ(saved().global_step, 0u);
}

TEST_F(EpochTest, AResumedEpochStartsAtItsSavedStep) {
    config.n_epochs = 4;
    state::RuntimeState state{.config = config, .optimizer_strategy = "S"};
    const config::SuiteSplits splits = config::split_cases_by_tag(
        [] {
            auto cases = cases_named("abcd", "train");
            cases.push_back(make_case("s", "selection"));
            return cases;
        }());
    // Starts at epoch 2, step 3, the last of that epoch's four. The state's global_step began at
    // 0, so it counts just the 1 + 4 steps run here.
    run_epoch(fake.trainer, splits, state, 2, 3);
    // Step 3 of epoch 2, then the four steps of epoch 3.
    EXPECT_EQ(state.global_step, 5u);
    EXPECT_EQ(state.epoch, 4u);
    EXPECT_EQ(fake.optimizer.prompts[CallKind::EditProposal].size(), 5u);
    // The first prompt must hold the fourth case of epoch 2's shuffle, at index 3, not the first.
    EXPECT_NE(fake.optimizer.prompts[CallKind::EditProposal][0].find("## Case: " + ids(epoch_order(splits.train, 2)).substr(3, 1)),
              std::string::npos);
    EXPECT_TRUE(fs::exists(fake.run.path() / "epoch_02/slow_update.json"));
    EXPECT_TRUE(fs::exists(fake.run.path() / "epoch_03/meta_skill.json"));
}

TEST_F(EpochTest, AForcedRegionIsTakenAndWrittenAsTheBestSkill) {
    fake.optimizer.replies[CallKind::ProtectedRegion].push_back(nlohmann::json{{"protected_region", "\nKEEP\n"}});
    train(suite);
    // The config leaves slow_update_mode at its default, which takes the region without a gate.
    EXPECT_EQ(epoch_file("slow_update.json"), (nlohmann::json{{"accepted", true}, {"mode", "ForceAccept"}}));
    EXPECT_NE(read_file(fake.run.path() / "best_skill.md").find(kBegin + "\nKEEP\n" + kEnd), std::string::npos);
    EXPECT_EQ(fake.optimizer.prompts[CallKind::ProtectedRegion].size(), 1u);
}

TEST_F(EpochTest, NoUsableRevisionWritesTheNoopFormsAndEmptiesTheBuffer) {
    // A number where text is expected counts as no revision, the same as no reply.
    fake.optimizer.replies[CallKind::ProtectedRegion].push_back(nlohmann::json{{"protected_region", 3}});
    state::RuntimeState state{.config = config};
    // One entry is put in beforehand, so that the emptying can be seen.
    state.rejected_edit_buffer.push_back({});
    run_epoch(fake.trainer, config::split_cases_by_tag(suite), state, 0, 0);
    EXPECT_EQ(epoch_file("slow_update.json"), (nlohmann::json{{"accepted", false}, {"reason", "pipeline_noop"}}));
    EXPECT_EQ(epoch_file("meta_skill.json"), (nlohmann::json{{"epoch", 0}, {"reason", "pipeline_noop"}}));
    EXPECT_TRUE(saved().rejected_edit_buffer.empty());
}

TEST_F(EpochTest, AGatedRevisionAtTheBarLeavesTheTextAndALostEndMarkerStillGoesThroughTheGate) {
    config.slow_update_mode = config::SlowUpdateMode::Gated;
    // The text holds the scorer's marker word, so trials pass with score 1, and it has a begin
    // marker without its end.
    fake.artifact.set_text("# Skill GOOD\n" + kBegin + "\nold\n");
    fake.optimizer.replies[CallKind::ProtectedRegion].push_back(nlohmann::json{{"protected_region", "new"}});
    const std::string before = fake.artifact.text();
    const std::size_t trials_before = fake.runner.trials.size();
    // With the best score already 1 and gate_epsilon 0, a passing candidate only ties, and a tie
    // is rejected.
    state::RuntimeState state{.config = config, .best_score = 1};
    run_epoch(fake.trainer, config::split_cases_by_tag(suite), state, 0, 0);
    EXPECT_EQ(fake.artifact.text(), before);
    EXPECT_EQ(epoch_file("slow_update.json"), (nlohmann::json{{"accepted", false}, {"mode", "Gated"}}));
    // Two rollouts and the slow update's gate trial; no step candidate, since no edit was proposed.
    EXPECT_EQ(fake.runner.trials.size() - trials_before, 3u);
}

TEST_F(EpochTest, AStrategyReplyReachesTheNextEpochsPrompts) {
    config.n_epochs = 2;
    fake.optimizer.replies[CallKind::Strategy].push_back(nlohmann::json{{"strategy", "NEW RULES"}});
    train(suite);
    EXPECT_EQ(epoch_file("meta_skill.json"), (nlohmann::json{{"epoch", 0}, {"strategy", "NEW RULES"}}));
    const auto& proposals = fake.optimizer.prompts[CallKind::EditProposal];
    // Two epochs of two steps: proposals 0 and 1 belong to the first epoch, 2 and 3 to the second.
    ASSERT_EQ(proposals.size(), 4u);
    EXPECT_EQ(proposals[1].find("NEW RULES"), std::string::npos);
    EXPECT_NE(proposals[2].find("## Strategy\nNEW RULES\n"), std::string::npos);
    EXPECT_NE(fake.optimizer.prompts[CallKind::Strategy][1].find("Current strategy:\nNEW RULES\n"), std::string::npos);
    // The second epoch gets no strategy reply, and that must keep the earlier strategy instead of
    // clearing it.
    EXPECT_EQ(saved().optimizer_strategy, "NEW RULES");
}

TEST_F(EpochTest, WithoutTestCasesTheFinalScoreIsTheBest) {
    const TrainingOutcome outcome = train(suite);
    EXPECT_EQ(outcome.test_score, outcome.best_score);
    EXPECT_EQ(outcome.best_skill, fake.run.path() / "best_skill.md");
    auto with_test = suite;
    with_test.push_back(make_case("x", "test"));
    // This skill text already holds the marker word, so the test case passes and scores 1.
    FakeTrainer other("# GOOD\n");
    state::create_training_folders(other.run.path(), "skill");
    EXPECT_EQ(train_run(other.trainer, config, with_test).test_score, 1.0);
    // The test case is the last trial, so it is scored after training is done.
    EXPECT_EQ(other.runner.trials.back(), "x");
}

}  // namespace
}  // namespace plumewise::agents::skillopt::training
