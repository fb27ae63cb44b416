/*
 * Checks the closing sentence of a training run and the step count behind it, which is the length
 * of the JSON array in history.json.
 */
#include "plumewise/agents/skillopt/state/closing_line.hpp"

#include <gtest/gtest.h>

#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::agents::skillopt::state {
namespace {

TEST(ClosingLine, CountsOnlyAReadableHistoryArray) {
    // Rows pair the file's text, or nullopt for no file, with the count: an object and a cut-off
    // array give 0 instead of an error.
    const std::pair<std::optional<std::string>, std::size_t> cases[] = {
        {std::nullopt, 0}, {"[]", 0}, {"{\"a\": 1}", 0}, {"[1, {}]", 2}, {"[1,", 0},
    };
    for (const auto& [history, count] : cases) {
        const plumewise::testing::ScratchDir run;
        if (history) run.write("history.json", *history);
        EXPECT_EQ(history_step_count(run.path()), count) << history.value_or("missing");
    }
}

TEST(ClosingLine, ARunWithoutStepsSaysSoAndWarns) {
    const ClosingLine none = warn_zero_steps(0, "rd/best_skill.md");
    EXPECT_EQ(none.line, "No training steps were executed. Best skill (unchanged from input): rd/best_skill.md");
    ASSERT_TRUE(none.warning);
    // Searching back from position 0 matches at the start only, so the rest of the warning stays
    // open.
    EXPECT_EQ(none.warning->rfind("OPTIMIZE_ZERO_STEPS_WARN: training completed with zero recorded steps", 0), 0u);
    const ClosingLine some = warn_zero_steps(2, "rd/best_skill.md");
    EXPECT_EQ(some.line, "Run complete. Best skill: rd/best_skill.md");
    EXPECT_EQ(some.warning, std::nullopt);
}

}  // namespace
}  // namespace plumewise::agents::skillopt::state
