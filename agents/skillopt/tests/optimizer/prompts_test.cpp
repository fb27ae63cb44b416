/*
 * Pins the exact text of the prompts sent to the optimizer, since any change in wording or layout
 * changes what the model is asked. Fixed texts, schemas and one full example of each prompt are
 * compared with golden files. Inline tests then cover the parts that vary: the success or failure
 * instruction, the optional feedback section, numbers JSON cannot hold, and the escaping of double
 * braces in inserted text.
 */
#include "plumewise/agents/skillopt/optimizer/prompts.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plumewise/agents/skillopt/optimizer/prompt_texts.hpp"
#include "plumewise/testing/golden.hpp"

namespace plumewise::agents::skillopt::optimizer {
namespace {

using edits::Edit;
using edits::EditError;
using edits::EditOp;

// JSON has no infinity, so an impact with this value shows how the prompt writes it.
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Takes what follows the last line break. That is the instruction only because the feedback passed
// here is empty; with feedback, the prompt would end in that section.
std::string instruction_of(double score, double threshold) {
    const std::string prompt = rollout_prompt("S", "T", Rollout{"c", "out", "trace", score}, threshold, "");
    return prompt.substr(prompt.rfind('\n') + 1);
}

TEST(OptimizerTexts, MatchTheirGoldenFiles) {
    const OptimizerPrompts prompts = optimizer_system_prompt();
    // Ties the texts handed out at run time to the constants, so the golden comparison below holds
    // for both.
    EXPECT_EQ(prompts.system_prompt, kSystemPrompt);
    EXPECT_EQ(prompts.strategy, kInitialStrategy);
    plumewise::testing::expect_golden(std::string(kSystemPrompt), "skillopt_system_prompt.txt");
    plumewise::testing::expect_golden(std::string(kInitialStrategy), "skillopt_strategy.txt");
    plumewise::testing::expect_golden(std::string(kEditsSchema), "skillopt_edits_schema.json");
    plumewise::testing::expect_golden(std::string(kProtectedRegionSchema), "skillopt_protected_region_schema.json");
    plumewise::testing::expect_golden(std::string(kStrategySchema), "skillopt_strategy_schema.json");
}

TEST(OptimizerPrompts, MatchTheirGoldenFiles) {
    const OptimizerPrompts prompts = optimizer_system_prompt();
    // The double braces and the final line break in the output bring escaping and section spacing
    // into the golden file.
    const Rollout rollout{"case-1", "did {{x}}\n", "{\"type\":\"text\"}", 0.25};
    const std::vector<SkippedEdit> skipped = {{1, EditError::MissingContent}};
    plumewise::testing::expect_golden(
        rollout_prompt(prompts.system_prompt, prompts.strategy, rollout, 0.5, skip_feedback_text(skipped)),
        "skillopt_rollout_prompt.txt");
    const std::vector<edits::Patch> patches = {{Edit{EditOp::Append, std::nullopt, "more", 0.5}},
                                               {Edit{EditOp::Replace, "a", "b", 1}}};
    plumewise::testing::expect_golden(merge_prompt(patches), "skillopt_merge_prompt.txt");
    const std::vector<state::RejectedPatch> rejected = {{{Edit{}}, "t", -0.5}};
    // The region text starts and ends with a line break, so the golden file also fixes how such
    // edges are placed in the prompt.
    plumewise::testing::expect_golden(protected_region_prompt("\nRules.\n", rejected, 2000),
                                      "skillopt_protected_region_prompt.txt");
    plumewise::testing::expect_golden(meta_strategy_prompt(prompts.system_prompt, prompts.strategy),
                                      "skillopt_strategy_prompt.txt");
}

// A score equal to the threshold is a success. So is NaN, which fits a test for being below the
// threshold, as every ordered comparison with NaN is false. Scores are shown with three decimals,
// so 0.1234 reads 0.123.
TEST(RolloutPrompt, ChoosesTheInstructionByTheThreshold) {
    const struct {
        double score;
        const char* instruction;
    } cases[] = {
        {0.5, "SUCCESS (score=0.500): Reinforce what worked and propose generalizing edits."},
        {std::nan(""), "SUCCESS (score=nan): Reinforce what worked and propose generalizing edits."},
        {0.1234, "FAILURE (score=0.123): Diagnose what went wrong and propose corrective edits."},
    };
    for (const auto& row : cases) EXPECT_EQ(instruction_of(row.score, 0.5), row.instruction) << row.score;
}

TEST(RolloutPrompt, HasItsSectionsAndFeedbackOnlyWhenThereIsSome) {
    const Rollout rollout{"c1", "out", "tr", 1};
    EXPECT_EQ(rollout_prompt("SYS", "STRAT", rollout, 0.5, ""),
              "SYS\n\n## Strategy\nSTRAT\n\n## Case: c1\n### Stdout\nout\n### Trace\ntr\n\n## Instruction\n"
              "SUCCESS (score=1.000): Reinforce what worked and propose generalizing edits.");
    // Feedback comes after the instruction and closes the prompt. With empty feedback the heading
    // is left out too, as the full text above shows.
    EXPECT_TRUE(rollout_prompt("SYS", "STRAT", rollout, 0.5, "fb\n")
                    .ends_with("edits.\n\n## Skip feedback from previous step\nfb\n"));
}

// Edit numbers are printed as stored, counting from zero. No skipped edits gives an empty text,
// which is what makes rollout_prompt omit its feedback section.
TEST(SkipFeedbackText, ListsEachSkippedEdit) {
    EXPECT_EQ(skip_feedback_text({}), "");
    EXPECT_EQ(skip_feedback_text({{0, EditError::AnchorNotFound}, {3, EditError::TargetsProtected}}),
              "The following edits were skipped in the previous step:\n  - Edit #0: AnchorNotFound\n"
              "  - Edit #3: TargetsProtected\n");
}

// The patches stay nested, one inner array for each, so the model can see which edits belong
// together. The infinite impact is written as null.
TEST(MergePrompt, WritesTheGroupAsOneCompactArray) {
    const std::vector<edits::Patch> patches = {{Edit{EditOp::Append, std::nullopt, "x", kInfinity}},
                                               {Edit{EditOp::Delete, "t", std::nullopt, 0.5}}};
    EXPECT_EQ(merge_prompt(patches),
              "Merge these patches into one ranked patch (highest impact first):\n"
              "[[{\"op\":\"append\",\"target\":null,\"content\":\"x\",\"impact\":null}],"
              "[{\"op\":\"delete\",\"target\":\"t\",\"content\":null,\"impact\":0.5}]]\n\n"
              "Return a single merged patch JSON as {\"edits\": [...]}.");
}

// Only the size and score change of each rejected patch reach the prompt, not its edits: three
// edits become patch_size 3. A NaN change is written as null. The cap is the largest unsigned
// 64-bit value, which would print as a negative number if it passed through a signed type.
TEST(ProtectedRegionPrompt, CountsTheRejectedPatchesAndStatesTheCap) {
    const std::vector<state::RejectedPatch> rejected = {{{Edit{}, Edit{}, Edit{}}, "a", -0.25},
                                                        {{Edit{}}, "b", std::nan("")}};
    EXPECT_EQ(protected_region_prompt("R", rejected, 18446744073709551615u),
              "You are revising the protected region of a skill document.\nCurrent protected region:\nR\n\n"
              "Rejected patches this epoch (2): [{\"patch_size\":3,\"score_delta\":-0.25},"
              "{\"patch_size\":1,\"score_delta\":null}]\n\nSoft character cap: 18446744073709551615 chars.\n"
              "Return the revised protected region as a JSON object with key 'protected_region'.");
}

// Run output may itself contain template marks. A backslash goes before each pair, opening and
// closing alike, so {{s}} becomes \{{s\}}, and a closing pair without an opening one is escaped as
// well. Strategy, output, trace, feedback and region text are each checked, because every one is
// inserted separately.
TEST(OptimizerPrompts, EscapeTheDoubleBracesOfRunTexts) {
    const std::string prompt = rollout_prompt("S", "a {{s}}", Rollout{"c", "{{o}}", "x}}y", 1}, 0.5, "{{f}}");
    EXPECT_NE(prompt.find("a \\{{s\\}}"), std::string::npos) << prompt;
    EXPECT_NE(prompt.find("\\{{o\\}}\n### Trace\nx\\}}y"), std::string::npos) << prompt;
    EXPECT_TRUE(prompt.ends_with("\\{{f\\}}"));
    EXPECT_NE(meta_strategy_prompt("S", "{{s}}").find("\\{{s\\}}"), std::string::npos);
    EXPECT_NE(protected_region_prompt("{{r}}", {}, 1).find("\\{{r\\}}"), std::string::npos);
}

}  // namespace
}  // namespace plumewise::agents::skillopt::optimizer
