/*
 * Checks how a run folder is named and how its saved state is shown as text lines. status_lines
 * reads runtime_state.json and history.json: a bad state is refused with an error, while a bad
 * history only leaves the table without rows. Each case writes both files into a new scratch
 * folder, so nothing carries over from the case before. create_run_folder is checked for names
 * that stay distinct within one second.
 */
#include "plumewise/agents/skillopt/runs/run_views.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plumewise/agents/skillopt/runs/optimization_runs.hpp"
#include "plumewise/agents/skillopt/config/skillopt_error.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::agents::skillopt::runs {
namespace {

namespace fs = std::filesystem;

// The score has more digits than are shown, so 0.123456 has to appear as 0.1235, and the extra key
// shows that unknown members are accepted.
constexpr const char* kState = R"({"best_score": 0.123456, "epoch": 0, "global_step": 1, "other": [1]})";

// Extra members go in before the closing brace and must bring their own leading comma. They may
// repeat a key, which one case uses to spoil the record.
std::string record(const std::string& members) {
    return R"({"global_step": 3, "accepted": true, "score_current": 0.5, "score_candidate": 0.75)" + members + "}";
}

// Delta is candidate minus current, 0.75 - 0.5 = +0.2500. Tokens are input plus output, where null
// adds nothing (7) and a sum beyond 64 bits stays at the largest value instead of wrapping round
// to 1.
TEST(StatusLines, RowsAreFixedCellsAndAHistoryThatDoesNotReadHasNone) {
    const std::string header = "step    gate        score(S)    score(S')   delta     tokens    ";
    const struct {
        std::string history;
        std::vector<std::string> rows;
    } cases[] = {
        {"[" + record(R"(, "input_tokens": null, "output_tokens": 7)") + "]",
         {"3       accepted    0.5000      0.7500      +0.2500   7         "}},
        {"[" + record(R"(, "input_tokens": 18446744073709551615, "output_tokens": 2)") + "]",
         {"3       accepted    0.5000      0.7500      +0.2500   18446744073709551615"}},
        {"[]", {}},
        {"[" + record(R"(, "score_current": null)") + "]", {}},
        {"[" + record("") + "] x", {}},
        {"[{\"global_step\": 1}]", {}},
    };
    for (const auto& c : cases) {
        const plumewise::testing::ScratchDir run;
        run.write("runtime_state.json", kState);
        run.write("history.json", c.history);
        std::vector<std::string> expected = {
            "Run: " + run.path().string() + "  |  epoch: 0  global_step: 1  best_score: 0.1235", "", header,
            std::string(62, '-')};
        // The four heading lines are expected even when the history cannot be read.
        expected.insert(expected.end(), c.rows.begin(), c.rows.end());
        EXPECT_EQ(status_lines(run.path()), expected) << c.history;
    }
}

// A repeated key is an error even with equal values, and so is anything after the closing brace.
TEST(StatusLines, AStateThatDoesNotReadIsRefused) {
    const std::pair<std::string, std::string> cases[] = {
        {R"({"epoch": 0, "global_step": 1})", "missing field `best_score`"},
        {R"({"best_score": 1, "best_score": 1, "epoch": 0, "global_step": 1})", "duplicate field `best_score`"},
        {std::string(kState) + " {}", "OPTIMIZE_RUN_DIR_CORRUPT: malformed runtime_state.json: "},
    };
    for (const auto& [state, fragment] : cases) {
        const plumewise::testing::ScratchDir run;
        run.write("runtime_state.json", state);
        run.write("history.json", "[]");
        try {
            status_lines(run.path());
            // Reached only when nothing was thrown.
            ADD_FAILURE() << state;
        } catch (const config::SkilloptError& error) {
            EXPECT_EQ(error.kind(), config::SkilloptError::Kind::Refusal);
            EXPECT_NE(std::string(error.what()).find(fragment), std::string::npos) << error.what();
        }
    }
}

TEST(CreateRunFolder, RunsOfOneSecondGetFoldersOfTheirOwn) {
    const plumewise::testing::ScratchDir out;
    const core::time::UtcTime start = core::time::parse_rfc3339("2025-03-01T09:05:07.5Z");
    const fs::path first = create_run_folder(out.path(), start);
    const fs::path second = create_run_folder(out.path(), start);
    const fs::path third = create_run_folder(out.path(), start);
    // The half second is dropped and colons become dashes. Later runs in the same second get -2
    // and then -3, so an existing folder is not reused.
    EXPECT_EQ(first, out.path() / "2025-03-01T09-05-07Z");
    EXPECT_EQ(second, out.path() / "2025-03-01T09-05-07Z-2");
    EXPECT_EQ(third, out.path() / "2025-03-01T09-05-07Z-3");
    // Puts a plain file where a parent folder is needed, so creation has to fail with the file
    // system's own error rather than try further suffixes.
    out.write("file/x", "");
    EXPECT_THROW(create_run_folder(out.path() / "file/x", start), fs::filesystem_error);
}

}  // namespace
}  // namespace plumewise::agents::skillopt::runs
