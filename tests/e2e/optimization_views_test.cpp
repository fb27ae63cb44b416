// `optimization status`, `inspect` and `export` over run directories written by the test.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "optimization_project.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;

// Runs the program's `optimization` subcommands as a child process and compares exit codes and
// printed text with exact expectations. Each test first writes a run directory by hand under a
// scratch home, so no optimizer has to run. The helpers prefix the subcommand and turn a name into
// a path under that home, which is why commands can name a run simply as `run6`. A derived fixture
// adds a ready three-step run for the `inspect` tests, which then overwrite or remove single files
// to reach the error cases.
class OptimizationViews : public ::testing::Test {
protected:
    testing::ProgramResult plumewise(std::vector<std::string> args) {
        args.insert(args.begin(), "optimization");
        return run_plumewise(home_, std::move(args));
    }
    fs::path at(const std::string& name) const { return home_.home() / name; }

    // GoogleTest builds a new fixture object for each test, so files written under this home by
    // one test are not seen by the next.
    testing::ScratchHome home_;
};

// Scores are passed as JSON text, not as numbers, so a caller can choose the spelling or pass
// "null". The line break inside the raw literal falls between two members, where JSON allows
// whitespace.
std::string history_record(int step, bool accepted, const std::string& current, const std::string& candidate) {
    return R"({"accepted": )" + std::string(accepted ? "true" : "false") + R"(, "epoch": 0, "global_step": )" +
           std::to_string(step) + R"(, "hash_after": "", "hash_before": "", "input_tokens": null, "no_edit": false,
           "output_tokens": null, "score_candidate": )" + candidate + R"(, "score_current": )" + current + "}";
}

// The delta column is score(S') minus score(S): 0.7500 - 0.8125 gives -0.0625 for step 1. These
// scores are exact binary fractions, so four decimals show them without rounding. Null token
// counts are shown as 0.
TEST_F(OptimizationViews, StatusShowsTheStateAndOneRowPerStep) {
    write_text(at("run6/runtime_state.json"), R"({"epoch": 1, "global_step": 2, "best_score": 0.75, "other": {}})");
    write_text(at("run6/history.json"), "[" + history_record(0, true, "0.75", "0.75") + "," +
                                          history_record(1, false, "0.8125", "0.75") + "]");
    const testing::ProgramResult result = plumewise({"status", "run6"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(lines_of(result.out), (std::vector<std::string>{
                                         "Run: run6  |  epoch: 1  global_step: 2  best_score: 0.7500",
                                         "",
                                         "step    gate        score(S)    score(S')   delta     tokens    ",
                                         std::string(62, '-'),
                                         "0       accepted    0.7500      0.7500      +0.0000   0         ",
                                         "1       rejected    0.8125      0.7500      -0.0625   0         ",
                                     }));

    // An integer best_score must still be printed with four decimals.
    write_text(at("run6/runtime_state.json"), R"({"epoch": 1, "global_step": 2, "best_score": 1})");
    // A record whose current score is null gets no row: the two-record table above has six lines,
    // and here only the four lines before the rows remain.
    write_text(at("run6/history.json"), "[" + history_record(0, true, "null", "0.75") + "]");
    const testing::ProgramResult null_score = plumewise({"status", "run6"});
    EXPECT_EQ(lines_of(null_score.out).size(), 4u) << null_score.out;
    EXPECT_NE(null_score.out.find("best_score: 1.0000\n"), std::string::npos);

    // Only the history is removed, yet the expected message names both files, as it does not tell
    // which one is absent.
    fs::remove(at("run6/history.json"));
    const testing::ProgramResult missing = plumewise({"status", "run6"});
    EXPECT_EQ(missing.exit_code, 2);
    EXPECT_EQ(missing.err, std::string(kConfigError) +
                               "OPTIMIZE_RUN_DIR_CORRUPT: missing runtime_state.json or history.json in: run6\n");
}

TEST_F(OptimizationViews, WatchRendersAgainUntilARenderingFails) {
    write_text(at("run6/runtime_state.json"), R"({"epoch": 0, "global_step": 0, "best_score": 0.5})");
    write_text(at("run6/history.json"), "[]");
    testing::BackgroundProgram watch(
        testing::ready_when_output_contains("Run: ", {plumewise_binary(), "optimization", "status", "run6", "--watch"},
                                            home_.home()),
        home_.environment(), at("watch.log"), true, home_.home());
    // Wait for the first rendering before removing the history. Otherwise the program could fail
    // on its first pass, and the log would not begin with the "Run: " line checked below.
    watch.ready_line();
    fs::remove(at("run6/history.json"));
    ASSERT_TRUE(watch.ends_within(std::chrono::seconds(30)));
    EXPECT_EQ(watch.exit_code(), 2);
    const std::string log = testing::read_file(at("watch.log"));
    EXPECT_EQ(log.rfind("Run: run6  |  epoch: 0  global_step: 0  best_score: 0.5000\n", 0), 0u) << log;
    // Searched for anywhere in the log, because the number of renderings before the failure
    // depends on timing.
    EXPECT_NE(log.find("Error: Configuration error: OPTIMIZE_RUN_DIR_CORRUPT: missing runtime_state.json or "
                       "history.json in: run6\n"),
              std::string::npos)
        << log;
}

class OptimizationInspect : public OptimizationViews {
protected:
    // Steps 0 and 2 are accepted and step 1 is rejected, so three skill versions suffice: step 0
    // leads from v0000 to v0001 and step 2 from v0001 to v0002. A version number therefore counts
    // accepted steps and is not the step number.
    void SetUp() override {
        write_text(at("run7/history.json"), "[" + history_record(0, true, "0", "1") + "," +
                                              history_record(1, false, "1", "0.5") + "," +
                                              history_record(2, true, "1", "1") + "]");
        write_text(at("run7/skills/skill_v0000.md"), "x\n");
        write_text(at("run7/skills/skill_v0001.md"), "a\nb\n");
        write_text(at("run7/skills/skill_v0002.md"), "a\nb\nc\n");
        for (const char* step : {"step_0000", "step_0001", "step_0002"}) {
            const fs::path folder = at("run7/steps") / step;
            write_text(folder / "patch.json", R"([{"op": "append", "target": null, "content": "c", "impact": 1}])");
            // Every step gets the same accepted gate, even step 1, which the history records as
            // rejected. The diff expected for step 1 thus shows that the history decides whether a
            // new version exists.
            write_text(folder / "gate.json",
                     R"({"skipped_no_edit": false, "score": 1.0, "best_score": 1.0, "accepted": true})");
            write_text(folder / "update.json", R"({"budget": 3, "chosen": [0,2], "skipped_count": 1})");
            // Unparsable on purpose: the rollouts section is expected to show null for it instead
            // of failing.
            write_text(folder / "rollouts.json", "not json");
        }
        // Step 9 has a folder but no history record and no other artifacts, so each section has to
        // print its own note about what is absent.
        write_text(at("run7/steps/step_0009/patch.json"), "[]");
    }
    // For successful calls only; failing ones go through plumewise() directly. The check is an
    // EXPECT because a GoogleTest ASSERT cannot be used in a function that returns a value.
    std::string inspect(const std::string& step, const std::string& show = "all") {
        const testing::ProgramResult result = plumewise({"inspect", "run7", "--step", step, "--show", show});
        EXPECT_EQ(result.exit_code, 0) << result.err;
        return result.out;
    }
};

TEST_F(OptimizationInspect, ShowsEachSectionOfAStep) {
    // The hunk removes the whole old text and adds the whole new one, even though lines a and b
    // are in both: 2 old lines and 3 new ones give `-1,2 +1,3`.
    EXPECT_EQ(inspect("2", "diffs"), "--- skill_v0001.md\n+++ skill_v0002.md\n@@ -1,2 +1,3 @@\n-a\n-b\n+a\n+b\n+c\n");
    EXPECT_EQ(inspect("0", "diffs"), "--- skill_v0000.md\n+++ skill_v0001.md\n@@ -1,1 +1,2 @@\n-x\n+a\n+b\n");
    EXPECT_EQ(inspect("1", "diffs"),
              "(no diff: step 1 was rejected, so no new skill version was written \u2014 run `optimization inspect "
              "--step 1 --show gate` for the scores)\n");
    // Keys come out in alphabetical order, not in the order of the file, and 1.0 keeps its
    // decimal.
    EXPECT_EQ(inspect("2", "gate"),
              "{\n  \"accepted\": true,\n  \"best_score\": 1.0,\n  \"score\": 1.0,\n  \"skipped_no_edit\": false\n}\n");
    EXPECT_EQ(inspect("2", "patches"),
              "[\n  {\n    \"content\": \"c\",\n    \"impact\": 1,\n    \"op\": \"append\",\n    \"target\": null\n  }\n]\n");
    EXPECT_EQ(inspect("2", "skips"),
              "Skip info (there is no dedicated skips.json artifact; derived from update.json):\n"
              "  budget:        3\n  chosen:        [0,2]\n  skipped_count: 1\n");
    const std::string all = inspect("2");
    EXPECT_EQ(all.rfind("=== patches ===\n[\n", 0), 0u) << all;
    for (const char* header : {"\n\n=== diffs ===\n--- skill_v0001.md\n", "\n\n=== gate ===\n{\n", "\n\n=== skips ===\nSkip info",
                               "\n\n=== rollouts ===\nnull\n"}) {
        EXPECT_NE(all.find(header), std::string::npos) << header << " in:\n" << all;
    }
    EXPECT_EQ(inspect("9"), "=== patches ===\n[]\n\n=== diffs ===\n(no diff: step 9 is not recorded in run7/history.json, "
                            "so its skill versions cannot be resolved)\n\n=== gate ===\n(no gate.json artifact)\n\n=== "
                            "skips ===\n(no update.json artifact \u2014 skip information unavailable)\n\n=== rollouts "
                            "===\n(no rollouts.json artifact)\n");
}

TEST_F(OptimizationInspect, ResolvesVersionsFromTheLaterRecordAndReportsWhatIsMissing) {
    // Without a `chosen` member the line stays and shows null.
    write_text(at("run7/steps/step_0002/update.json"), R"({"budget": 3})");
    EXPECT_NE(inspect("2", "skips").find("  chosen:        null\n"), std::string::npos);
    // Two records for step 7, first accepted and then rejected: the later one must win.
    write_text(at("run7/history.json"),
             "[" + history_record(7, true, "0", "1") + "," + history_record(7, false, "1", "0") + "]");
    write_text(at("run7/steps/step_0007/patch.json"), "[]");
    EXPECT_NE(inspect("7", "diffs").find("step 7 was rejected"), std::string::npos);
    // Puts back a record for step 2, which the previous history lacked. Without it the next check
    // would report an unrecorded step instead of the missing skill file.
    write_text(at("run7/history.json"), "[" + history_record(0, true, "0", "1") + "," + history_record(1, false, "1", "0") +
                                          "," + history_record(2, true, "1", "1") + "]");
    fs::remove(at("run7/skills/skill_v0001.md"));
    EXPECT_EQ(inspect("2", "diffs"), "(no diff available: step 2 resolves to skill_v0001.md -> skill_v0002.md, but "
                                     "skill_v0001.md is missing under run7/skills)\n");
    // Valid JSON that is not a list counts as a history without records, not as an error.
    write_text(at("run7/history.json"), "{\"not\": \"a list\"}");
    EXPECT_EQ(inspect("2", "diffs").rfind("(no diff: step 2 is not recorded in run7/history.json", 0), 0u);

    const testing::ProgramResult missing = plumewise({"inspect", "run7", "--step", "5"});
    EXPECT_EQ(missing.exit_code, 2);
    EXPECT_EQ(missing.err, std::string(kConfigError) + "OPTIMIZE_STEP_NOT_FOUND: no artifacts for step 5 in: run7\n");

    // A directory in place of gate.json exists but cannot be read as a file, so it gives an IO
    // error, unlike an absent file, which only gives a note.
    fs::remove(at("run7/steps/step_0002/gate.json"));
    fs::create_directories(at("run7/steps/step_0002/gate.json"));
    const testing::ProgramResult unreadable = plumewise({"inspect", "run7", "--step", "2"});
    EXPECT_EQ(unreadable.exit_code, 2);
    EXPECT_EQ(unreadable.err.rfind("Error: IO error: ", 0), 0u) << unreadable.err;
    EXPECT_NE(unreadable.out.find("=== diffs ===\n"), std::string::npos) << "earlier sections stay printed";
    // The header has to be the very last output: sections are printed one by one, and the gate's
    // header goes out before its file is read.
    EXPECT_EQ(unreadable.out.find("=== gate ==="), unreadable.out.size() - std::string("=== gate ===\n").size());
}

TEST_F(OptimizationViews, ExportCopiesTheBestSkill) {
    // The carriage return would reveal any line-ending conversion during the copy.
    write_text(at("run8/best_skill.md"), "# Best\r\nbytes as written\n");
    // Neither `out` nor `out/dir` exists yet, so the export has to create both.
    const testing::ProgramResult nested = plumewise({"export", "run8", "--out", "out/dir/SKILL.md"});
    EXPECT_EQ(nested.exit_code, 0) << nested.err;
    EXPECT_EQ(nested.out, "");
    EXPECT_EQ(nested.err, "");
    EXPECT_EQ(testing::read_file(at("out/dir/SKILL.md")), "# Best\r\nbytes as written\n");
    // An existing target is replaced without a prompt or an extra flag.
    write_text(at("SKILL.md"), "old");
    EXPECT_EQ(plumewise({"export", "run8", "--out", "SKILL.md"}).exit_code, 0);
    EXPECT_EQ(testing::read_file(at("SKILL.md")), "# Best\r\nbytes as written\n");

    const testing::ProgramResult no_dir = plumewise({"export", "nodir", "--out", "x.md"});
    EXPECT_EQ(no_dir.err, std::string(kConfigError) + "OPTIMIZE_RUN_DIR_MISSING: run directory not found: nodir\n");
    // An existing but empty run directory has its own error code, distinct from a directory that
    // is not there, and the failed export must leave no output file.
    fs::create_directories(at("run8b"));
    const testing::ProgramResult no_best = plumewise({"export", "run8b", "--out", "y.md"});
    EXPECT_EQ(no_best.exit_code, 2);
    EXPECT_EQ(no_best.err, std::string(kConfigError) +
                               "OPTIMIZE_EXPORT_BEST_MISSING: best_skill.md not found in run directory: run8b\n");
    EXPECT_FALSE(fs::exists(at("y.md")));
}

}  // namespace
}  // namespace plumewise::e2e
