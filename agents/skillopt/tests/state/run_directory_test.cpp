/*
 * Exercises what a training run keeps on disk: folder names, the starting layout, numbered skill
 * versions, the step history and the epoch files. The tests that touch the disk use their own
 * ScratchDir and compare names and exact text, so a changed key order, indentation or padding
 * fails here. A full layout takes create_training_folders and then write_starting_files, while
 * write_best_skill and append_step_record are also tried on folders prepared by hand.
 */
#include "plumewise/agents/skillopt/state/run_directory.hpp"

#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "plumewise/agents/skillopt/config/textgrad_error.hpp"
#include "plumewise/testing/forked_child.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::agents::skillopt::state {
namespace {

namespace fs = std::filesystem;
using plumewise::testing::read_file;
using plumewise::testing::ScratchDir;

/// The names in `folder`, sorted.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // A directory iterator gives its entries in no fixed order, so comparing names needs the sort.
    std::sort(names.begin(), names.end());
    return names;
}

// What a killed run was writing, anywhere in its folder, goes; a running writer's and the
// skill's own files stay.
TEST(RunDirectory, RemovesTheTemporariesOfEndedRunsOnly) {
    ScratchDir run;
    // The child is waited for before its pid is used, so the number belongs to an ended writer;
    // the test's own pid stands for a running one.
    const pid_t ended = plumewise::testing::fork_child([] { return 0; });
    plumewise::testing::wait_for(ended);
    const std::string dead = std::to_string(ended);
    const std::string alive = std::to_string(::getpid());
    run.write("best_skill.md.tmp." + dead + ".0", "x");
    run.write("runtime_state.json.tmp", "x");
    run.write("steps/step_0000/gate.json.tmp." + dead + ".3", "x");
    run.write("history.json.tmp." + alive + ".1", "x");
    run.write("skill.md", "Keep notes.tmp.1 here");
    run.write("notes.tmp.txt", "x");
    // The three are the two files carrying the ended pid, one of them two folders down, and
    // runtime_state.json.tmp, which carries no pid. In notes.tmp.txt the part after .tmp. is no
    // number, so it stays.
    EXPECT_EQ(remove_orphaned_run_temporaries(run.path()), 3u);
    EXPECT_EQ(names_in(run.path()),
              (std::vector<std::string>{"history.json.tmp." + alive + ".1", "notes.tmp.txt", "skill.md", "steps"}));
    EXPECT_TRUE(fs::is_empty(run.path() / "steps/step_0000"));
}

TEST(RunDirectory, NamesRunsAndStepsByTheirTimeAndNumber) {
    using namespace std::chrono;
    // The 900 milliseconds are cut off, not rounded up: the name ends in 07Z, not 08Z.
    const core::time::UtcTime time = sys_days(year(2025) / March / 1) + hours(9) + minutes(5) + seconds(7) + milliseconds(900);
    EXPECT_EQ(run_dir_name(time), "2025-03-01T09-05-07Z");
    EXPECT_EQ(step_dir("r", 0), fs::path("r/steps/step_0000"));
    // Four digits are a minimum, so step 10000 keeps all five.
    EXPECT_EQ(step_dir("r", 10000), fs::path("r/steps/step_10000"));
}

TEST(RunDirectory, TheLayoutStartsWithVersionZeroAndAnEmptyHistory) {
    const ScratchDir run;
    create_training_folders(run.path(), "skill");
    write_starting_files(run.path(), "skill", "start");
    EXPECT_EQ(names_in(run.path()), (std::vector<std::string>{"best_skill.md", "history.json", "skills", "steps"}));
    EXPECT_EQ(read_file(run.path() / "best_skill.md"), "start");
    EXPECT_EQ(names_in(run.path() / "skills"), std::vector<std::string>{"skill_v0000.md"});
    EXPECT_EQ(read_file(run.path() / "history.json"), "[]");
}

TEST(RunDirectory, TheNextVersionFollowsTheHighestAndLeavesOtherNamesAlone) {
    const ScratchDir run;
    // Just skill_v, digits and .md make a version. The highest is 41, so the next is 0042;
    // counting other_v0100.md would have given 0101.
    run.write("skills/skill_v0041.md", "stray");
    run.write("skills/skill_vdraft.md", "draft");
    run.write("skills/skill_v0007.txt", "text");
    run.write("skills/other_v0100.md", "other");
    write_best_skill(run.path(), "skill", "new");
    EXPECT_EQ(read_file(run.path() / "best_skill.md"), "new");
    EXPECT_EQ(read_file(run.path() / "skills/skill_v0042.md"), "new");
    EXPECT_EQ(read_file(run.path() / "skills/skill_vdraft.md"), "draft");
    EXPECT_EQ(read_file(run.path() / "skills/skill_v0007.txt"), "text");
    // Four seeded files and the one new version: nothing was renamed or dropped.
    EXPECT_EQ(names_in(run.path() / "skills").size(), 5u);
}

TEST(RunDirectory, AnUnlistableVersionsFolderFailsBeforeAnyVersionIsWritten) {
    const ScratchDir run;
    // A plain file in the folder's place cannot be listed. The error has to surface, because
    // reading it as "no versions yet" would restart the numbering at zero.
    run.write("skills", "a file, not a folder");
    EXPECT_THROW(write_best_skill(run.path(), "skill", "new"), fs::filesystem_error);
}

TEST(RunDirectory, AppendingKeepsEarlierRecordsSorted) {
    const ScratchDir run;
    run.write("history.json", R"([{"z": 1, "a": 2}])");
    // JSON has no NaN, so score_current must come out as null, as do the token counts left unset
    // here.
    append_step_record(run.path(), {.accepted = true, .epoch = 0, .global_step = 1, .hash_after = "h2",
                                    .hash_before = "h1", .score_candidate = 1, .score_current = std::nan("")});
    // The whole array is written anew with sorted keys, which is why the earlier record comes back
    // with "a" before "z".
    EXPECT_EQ(read_file(run.path() / "history.json"), R"([
  {
    "a": 2,
    "z": 1
  },
  {
    "accepted": true,
    "epoch": 0,
    "global_step": 1,
    "hash_after": "h2",
    "hash_before": "h1",
    "input_tokens": null,
    "no_edit": false,
    "output_tokens": null,
    "score_candidate": 1.0,
    "score_current": null
  }
])");
    // No temporary file may be left beside the history after an append.
    EXPECT_EQ(names_in(run.path()), std::vector<std::string>{"history.json"});

    const ScratchDir fresh;
    // With no history file the append starts a new array, unlike the damaged files in the next
    // test.
    append_step_record(fresh.path(), {});
    EXPECT_EQ(nlohmann::json::parse(read_file(fresh.path() / "history.json")).size(), 1u);
}

TEST(RunDirectory, AHistoryThatIsNoArrayIsRefusedAndKept) {
    // An object, a cut-off array and an empty file: even the empty one is refused instead of being
    // taken for an empty history.
    for (const std::string text : {R"({"a": 1})", "[1,", ""}) {
        const ScratchDir run;
        run.write("history.json", text);
        try {
            append_step_record(run.path(), {});
            // This failure is not fatal, so the checks after the try block still run.
            ADD_FAILURE() << "appended to " << text;
        } catch (const config::TextgradError& error) {
            EXPECT_TRUE(std::string(error.what()).starts_with("TEXTGRAD_IO: history.json exists but is unparseable ("));
            EXPECT_TRUE(std::string(error.what()).ends_with(
                "); refusing to overwrite it \u2014 inspect or move the file aside to continue"));
        }
        EXPECT_EQ(read_file(run.path() / "history.json"), text);
        EXPECT_EQ(names_in(run.path()), std::vector<std::string>{"history.json"});
    }
}

TEST(RunDirectory, EpochFilesHaveTheirTwoForms) {
    const ScratchDir run;
    // A missing value selects the no-op form, and the mode passed with it is not written.
    write_slow_update_json(run.path(), std::nullopt, "Gated");
    write_meta_skill_json(run.path(), 3, std::nullopt);
    EXPECT_EQ(read_file(run.path() / "slow_update.json"), "{\n  \"accepted\": false,\n  \"reason\": \"pipeline_noop\"\n}");
    EXPECT_EQ(read_file(run.path() / "meta_skill.json"), "{\n  \"epoch\": 3,\n  \"reason\": \"pipeline_noop\"\n}");
    // The second write replaces the file, so no "reason" key is left over from the first form.
    write_slow_update_json(run.path(), true, "ForceAccept");
    write_meta_skill_json(run.path(), 3, "new");
    EXPECT_EQ(read_file(run.path() / "slow_update.json"), "{\n  \"accepted\": true,\n  \"mode\": \"ForceAccept\"\n}");
    EXPECT_EQ(read_file(run.path() / "meta_skill.json"), "{\n  \"epoch\": 3,\n  \"strategy\": \"new\"\n}");
}

}  // namespace
}  // namespace plumewise::agents::skillopt::state
