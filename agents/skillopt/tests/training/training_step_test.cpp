/*
 * Runs single training steps and patch merges against a fake trainer, then reads back what they
 * leave behind: the files in the run folder, the runtime state and the skill text. A test queues
 * the optimizer's replies first, calls `step()` or `merge()`, and then inspects the recorded
 * prompts and trial ids. The plain tests at the top cover the progress line, the edit budget and
 * the ranking, which need no trainer. Expected JSON is compared as exact text in some places, so
 * key order and indentation count there.
 */
#include "plumewise/agents/skillopt/training/training_step.hpp"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "plumewise/agents/skillopt/config/textgrad_error.hpp"
#include "plumewise/agents/skillopt/state/run_directory.hpp"
#include "trainer_fakes.hpp"

namespace plumewise::agents::skillopt::training {
namespace {

namespace fs = std::filesystem;
using edits::Edit;
using edits::EditError;
using edits::EditOp;
using optimizer::CallKind;
using plumewise::testing::read_file;
using testing::FakeTrainer;
using testing::fake_config;
using testing::make_case;

nlohmann::json json_file(const fs::path& path) { return nlohmann::json::parse(read_file(path)); }

class TrainingStepTest : public ::testing::Test {
protected:
    // The step writes its files below this run folder, so the folders have to exist before the
    // first `step()`. The body runs after all members are built, which is why it can already use
    // `fake`.
    TrainingStepTest() { state::create_training_folders(fake.run.path(), "skill"); }
    // Sets both scores to the same value, so a test gives one number as the bar a candidate has to
    // beat. They are overwritten on every call, including any value a test put there itself.
    StepOutcome step(double best = 0) {
        state.best_score = state.current_score = best;
        return run_training_step(fake.trainer, {batch, selection, "STRATEGY", ""}, config, state);
    }
    // Fixed to step 0, the step a fresh state starts with.
    fs::path step_file(const char* name) const { return state::step_dir(fake.run.path(), 0) / name; }

    FakeTrainer fake;
    config::RunConfig config = fake_config();
    // Holds its own copy of the settings: what a test changes in `config` reaches the step as an
    // argument but does not alter `state.config`.
    state::RuntimeState state{.config = fake_config()};
    std::vector<EvalCase> batch = {make_case("t1", "train")};
    std::vector<EvalCase> selection = {make_case("s1", "selection")};
};

TEST(StepProgressLine, NamesTheVerdictAndTheSelectionScoresOfEveryKindOfStep) {
    struct Row {
        StepOutcome outcome;
        const char* line;
    };
    // The accepted and rejected rows show the old best on the left and the candidate's score on
    // the right. The skipped row sets no score, so its line has only the old best.
    const Row rows[] = {
        {{.accepted = true, .score = 1.0, .best_before = 0.75}, "step 3/12 (epoch 1): accepted, selection score 0.75 \u2192 1.00"},
        {{.score = 0.5, .best_before = 0.75}, "step 3/12 (epoch 1): rejected, selection score 0.75 \u2192 0.50"},
        {{.no_edit = true, .best_before = 0.75}, "step 3/12 (epoch 1): skipped, no edit applied; selection score 0.75"},
    };
    for (const Row& row : rows) EXPECT_EQ(step_progress_line(row.outcome, 3, 12, 1), row.line);
}

TEST(EditBudget, FollowsTheCosineScheduleAndNeverFallsBelowOne) {
    config::RunConfig config = fake_config();
    config.lr_0 = 4;
    config.n_epochs = 4;
    std::vector<std::uint64_t> budgets;
    for (std::uint32_t epoch = 0; epoch < 4; ++epoch) budgets.push_back(edit_budget(config, epoch));
    // A half cosine from 4 over four epochs gives 4, 3.41, 2 and 0.59, which agrees with these
    // whole budgets. The last epoch still gets one edit.
    EXPECT_EQ(budgets, (std::vector<std::uint64_t>{4, 3, 2, 1}));
    config.lr_0 = 1;
    for (std::uint32_t epoch = 0; epoch < 4; ++epoch) EXPECT_EQ(edit_budget(config, epoch), 1u) << epoch;
}

TEST(RankPatch, IsStableAndTreatsNotANumberAsEqual) {
    const auto edit = [](double impact, const char* tag) { return Edit{EditOp::Append, std::nullopt, tag, impact}; };
    const edits::Patch ranked = rank_patch({edit(0.1, "a"), edit(0.9, "b"), edit(0.1, "c"), edit(std::nan(""), "d"), edit(0.5, "e")});
    std::string order;
    for (const Edit& e : ranked) order += *e.content;
    // b (0.9) moves to the front, while a and c tie at 0.1 and keep their order. e (0.5) stays
    // behind d, whose NaN counts as equal to it, even though e outranks a and c. Equality with NaN
    // does not carry over from one pair to the next, so a different sorting algorithm could give a
    // different order here.
    EXPECT_EQ(order, "bacde");
}

TEST_F(TrainingStepTest, ChoosesUpToTheBudgetAndReportsTheSkippedEdits) {
    config.lr_0 = 2;
    // The impacts already fall from first to last, so ranking leaves the indexes as written. Edit
    // 0 fails and uses up no budget, edits 1 and 2 fill it, and edits 3 and 4 are not tried.
    fake.optimizer.edits(CallKind::EditProposal, R"([
        {"op": "replace", "target": "missing", "content": "x", "impact": 0.9},
        {"op": "append", "content": "one GOOD\n", "impact": 0.8},
        {"op": "append", "content": "two\n", "impact": 0.7},
        {"op": "replace", "target": "missing", "content": "y", "impact": 0.6},
        {"op": "append", "content": "three\n", "impact": 0.5}])");
    const auto skipped = step().skipped;
    // Edit 3 has a missing target as well. Its absence here shows that the walk ends once two
    // edits have been applied.
    EXPECT_EQ(skipped, (std::vector<optimizer::SkippedEdit>{{0, EditError::AnchorNotFound}}));
    EXPECT_EQ(read_file(step_file("update.json")), "{\n  \"budget\": 2,\n  \"chosen\": [\n    1,\n    2\n  ],\n  \"skipped_count\": 1\n}");
    // The patch file keeps all five proposals, including those that the budget left out.
    EXPECT_EQ(json_file(step_file("patch.json")).size(), 5u);
    EXPECT_TRUE(fake.optimizer.prompts[CallKind::PatchMerge].empty()) << "a batch of one merges nothing";
}

TEST_F(TrainingStepTest, AnAcceptedCandidateBecomesTheBestAndTheNextVersion) {
    fake.optimizer.edits(CallKind::EditProposal, R"([{"op": "append", "content": "GOOD\n", "impact": 1}])");
    step(0.5);
    EXPECT_EQ(state.best_score, 1.0);
    EXPECT_EQ(state.current_score, 1.0);
    EXPECT_NE(fake.artifact.text().find("GOOD"), std::string::npos);
    EXPECT_EQ(read_file(fake.run.path() / "best_skill.md"), fake.artifact.text());
    EXPECT_EQ(read_file(fake.run.path() / "skills/skill_v0000.md"), fake.artifact.text());
    // The training case runs before the selection case: the rollout leads to the edit, and only
    // then is the candidate scored.
    EXPECT_EQ(fake.runner.trials, (std::vector<std::string>{"t1", "s1"}));
    const auto record = json_file(fake.run.path() / "history.json")[0];
    EXPECT_EQ(record["accepted"], true);
    EXPECT_NE(record["hash_before"], record["hash_after"]);
    EXPECT_EQ(json_file(step_file("gate.json")),
              (nlohmann::json{{"accepted", true}, {"best_score", 1.0}, {"score", 1.0}, {"skipped_no_edit", false}}));
}

TEST_F(TrainingStepTest, ACandidateAtTheBarIsRejectedAndKeptForTheSlowUpdate) {
    // The bar is 0.75 + 0.25 = 1.0 and the candidate scores exactly 1.0, so this passes only if
    // the gate asks for strictly more. Both numbers are exact in binary, so no rounding blurs the
    // tie.
    config.gate_epsilon = 0.25;
    const std::string before = fake.artifact.text();
    fake.optimizer.edits(CallKind::EditProposal, R"([{"op": "append", "content": "GOOD\n", "impact": 1}])");
    step(0.75);
    EXPECT_EQ(fake.artifact.text(), before);
    EXPECT_EQ(state.best_score, 0.75);
    ASSERT_EQ(state.rejected_edit_buffer.size(), 1u);
    EXPECT_NE(state.rejected_edit_buffer[0].text_snapshot.find("GOOD"), std::string::npos);
    // The delta is measured from the old score, 1.0 - 0.75, without the epsilon.
    EXPECT_EQ(state.rejected_edit_buffer[0].score_delta, 0.25);
    EXPECT_FALSE(fs::exists(fake.run.path() / "best_skill.md"));
    const auto record = json_file(fake.run.path() / "history.json")[0];
    EXPECT_EQ(record["accepted"], false);
    EXPECT_EQ(record["score_candidate"], 1.0);
    // A rejected step leaves the skill as it was, so both hashes are equal although the record
    // still holds the candidate's score.
    EXPECT_EQ(record["hash_before"], record["hash_after"]);
}

TEST_F(TrainingStepTest, AScoreThatIsNotANumberIsNeverAccepted) {
    const std::string before = fake.artifact.text();
    fake.optimizer.edits(CallKind::EditProposal, R"([{"op": "append", "content": "GOOD\n", "impact": 1}])");
    // NaN is the score to beat here. Every ordered comparison with NaN is false, so a gate has to
    // accept on "greater than" and not reject on "less than or equal".
    step(std::nan(""));
    EXPECT_EQ(fake.artifact.text(), before);
}

TEST_F(TrainingStepTest, APatchWhoseEditsAllFailRunsNoGate) {
    fake.optimizer.edits(CallKind::EditProposal, R"([{"op": "replace", "target": "nowhere", "content": "x", "impact": 1}])");
    step(0.5);
    // Only the training case ran: with no edit applied there is no new text to score, so the
    // selection case is spared.
    EXPECT_EQ(fake.runner.trials, std::vector<std::string>{"t1"});
    EXPECT_EQ(read_file(step_file("gate.json")),
              "{\n  \"accepted\": false,\n  \"best_score\": 0.5,\n  \"score\": null,\n  \"skipped_no_edit\": true\n}");
    const auto record = json_file(fake.run.path() / "history.json")[0];
    // The gate file says null, but the history repeats the standing score of 0.5, so its score
    // stays a number.
    EXPECT_EQ(record["score_candidate"], 0.5);
    EXPECT_EQ(record["no_edit"], true);
    EXPECT_EQ(record["hash_before"], record["hash_after"]);
    EXPECT_TRUE(state.rejected_edit_buffer.empty());
}

TEST_F(TrainingStepTest, RolloutsAreScoredAndShownToTheOptimizer) {
    batch = {make_case("t1", "train"), make_case("t2", "train")};
    step();
    EXPECT_EQ(read_file(step_file("rollouts.json")),
              "[\n  {\n    \"case_id\": \"t1\",\n    \"score\": 0.0\n  },\n  {\n    \"case_id\": \"t2\",\n    \"score\": 0.0\n  }\n]");
    const auto& proposals = fake.optimizer.prompts[CallKind::EditProposal];
    ASSERT_EQ(proposals.size(), 2u);
    EXPECT_NE(proposals[0].find("## Strategy\nSTRATEGY\n\n## Case: t1\n### Stdout\nout of t1\n"), std::string::npos);
    EXPECT_NE(proposals[1].find("FAILURE (score=0.000)"), std::string::npos);
    // Two cases give two proposals, which a single merge call brings together.
    EXPECT_EQ(fake.optimizer.prompts[CallKind::PatchMerge].size(), 1u);
}

TEST_F(TrainingStepTest, AFolderWhereAStepFileBelongsIsAnIoError) {
    // A folder with the file's name makes the write fail whatever the user's permissions are.
    fs::create_directories(step_file("gate.json"));
    try {
        step();
        FAIL() << "stepped";
    } catch (const config::TextgradError& error) {
        EXPECT_EQ(error.kind(), config::TextgradError::Kind::Io);
        EXPECT_TRUE(std::string(error.what()).starts_with("TEXTGRAD_IO: ")) << error.what();
    }
}

TEST_F(TrainingStepTest, ASkillThatCannotBeWrittenForTheTargetEndsTheStep) {
    config.isolate = false;
    config.target_agent = "copilot";
    // Replaces the fake's artifact with one for the same agent as the config. The step has to fail
    // while placing the skill and leave this text unchanged.
    fake.artifact = artifact::SkillArtifact("# Skill\n", "s", "copilot");
    const std::string before = fake.artifact.text();
    try {
        step();
        FAIL() << "stepped";
    } catch (const config::TextgradError& error) {
        EXPECT_STREQ(error.what(), "TEXTGRAD_MATERIALIZE_FAILED: deploy_skill failed: Agent 'copilot' does not support 'skill'");
    }
    EXPECT_EQ(fake.artifact.text(), before);
}

/// Merge passes counted through the optimizer's merge calls.
class MergeTest : public ::testing::Test {
protected:
    // Each patch holds one edit whose content is its index, so the joined contents of the result
    // show the order and which patches were replaced.
    edits::Patch merge(std::size_t count) {
        std::vector<edits::Patch> patches;
        for (std::size_t i = 0; i < count; ++i) patches.push_back({Edit{EditOp::Append, std::nullopt, std::to_string(i), 0.5}});
        return merge_patches(fake.trainer, config, std::move(patches));
    }
    std::size_t merge_calls() { return fake.optimizer.prompts[CallKind::PatchMerge].size(); }

    FakeTrainer fake;
    config::RunConfig config = fake_config();
};

TEST_F(MergeTest, FourPatchesInPairsTakeThreeCallsAndEmptyRepliesConcatenate) {
    const edits::Patch merged = merge(4);
    // Two pairs take two calls, and merging their results takes a third. No reply is queued, so
    // each group falls back to its edits in order.
    EXPECT_EQ(merge_calls(), 3u);
    std::string order;
    for (const Edit& e : merged) order += *e.content;
    EXPECT_EQ(order, "0123");
}

TEST_F(MergeTest, AReplyReplacesItsGroupAndGroupSizeOneMergesInPairs) {
    // Groups of one would never shrink the list, so a size of 1 has to act as 2.
    config.aggregate_group_size = 1;
    fake.optimizer.edits(CallKind::PatchMerge, R"([{"op": "append", "content": "m", "impact": 1}])");
    const edits::Patch merged = merge(3);
    EXPECT_EQ(merge_calls(), 2u);
    std::string order;
    for (const Edit& e : merged) order += *e.content;
    // The first call turns patches 0 and 1 into "m", while patch 2 has no partner and moves on
    // without a call. The second call gets no queued reply, so "m" and "2" are joined.
    EXPECT_EQ(order, "m2");
    EXPECT_EQ(merge(1).size(), 1u);
    EXPECT_TRUE(merge(0).empty());
    // Still two calls: merging one patch or none asks the optimizer nothing.
    EXPECT_EQ(merge_calls(), 2u);
}

}  // namespace
}  // namespace plumewise::agents::skillopt::training
