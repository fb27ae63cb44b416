/*
 * Covers the life of run folders on disk: how they are named, how runs starting together each get
 * their own, when creation is refused, and how temporary files of ended runs are cleared. The
 * tests use real directories, threads and a forked child process, because the behaviour depends on
 * the file system and on which processes are alive.
 */
#include "plumewise/agents/evals/run/run_folder.hpp"

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "plumewise/agents/evals/artifacts/artifact_error.hpp"
#include "plumewise/agents/evals/errors/eval_error.hpp"
#include "plumewise/foundation/files/process_owner.hpp"
#include "plumewise/testing/forked_child.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::agents::evals::run {
namespace {

namespace fs = std::filesystem;

TEST(RunFolder, IsNamedByTheStartSecondInUtc) {
    // The fraction is cut off, not rounded: 07.900 stays at second 07. The colons of the time
    // become dashes in the folder name.
    const auto start = core::time::parse_rfc3339("2026-09-04T12:00:07.900Z");
    EXPECT_EQ(run_stamp(start), "2026-09-04T12-00-07Z");
}

TEST(RunFolder, RunsStartedTogetherEachClaimAFolderOfTheirOwn) {
    const testing::ScratchDir dir;
    const fs::path output = dir.path() / "out" / "nested";
    // Sized before the threads start, so each one writes to its own element and no lock is needed.
    // The output folder does not exist yet either, so the threads also compete to create it.
    std::vector<fs::path> made(8);
    std::vector<std::thread> runs;
    for (std::size_t i = 0; i < made.size(); ++i) {
        runs.emplace_back([&, i] { made[i] = create_run_folder(output, "S"); });
    }
    // The paths may be read just after every thread has been joined.
    for (std::thread& run : runs) run.join();
    std::set<std::string> names;
    for (const fs::path& each : made) names.insert(each.filename().string());
    // Eight runs must give eight names. If two had claimed the same folder, the set would be
    // smaller. The first name has no suffix, and numbering starts at 2.
    EXPECT_EQ(names, (std::set<std::string>{"S", "S-2", "S-3", "S-4", "S-5", "S-6", "S-7", "S-8"}));
}

TEST(RunFolder, RefusesWhenEverySuffixIsTakenOrTheOutputFolderCannotBeMade) {
    const testing::ScratchDir dir;
    fs::create_directories(dir.path() / "S");
    // The plain name and the suffixes 2 to 999 make 999 taken names, which is the number of
    // attempts the error reports.
    for (int suffix = 2; suffix <= 999; ++suffix) fs::create_directory(dir.path() / ("S-" + std::to_string(suffix)));
    try {
        create_run_folder(dir.path(), "S");
        FAIL() << "taken names were claimed";
    } catch (const artifacts::ArtifactError& failure) {
        EXPECT_EQ(failure.kind(), artifacts::ArtifactError::Kind::RunDirExhausted);
        EXPECT_STREQ(failure.what(), "EVAL_RUN_DIR_EXHAUSTED: no free run directory for 'S' after 999 suffix attempts");
    }

    // A regular file in the middle of the path means the folder cannot be created. The end of the
    // message is the system's own wording, so just its beginning is compared.
    dir.write("file", "x");
    try {
        create_run_folder(dir.path() / "file" / "out", "S");
        FAIL() << "an output folder under a file was made";
    } catch (const errors::EvalError& failure) {
        EXPECT_EQ(failure.kind(), errors::EvalError::Kind::SuiteRun);
        EXPECT_TRUE(std::string(failure.what()).starts_with("Failed to create output directory '" +
                                                            (dir.path() / "file" / "out").string() + "': "))
            << failure.what();
    }
}

// Only the unfinished trials of run folders are looked into, and only an ended run's files go.
TEST(RunFolder, TheTemporaryTrialFilesOfEndedRunsGoWithTheNextRun) {
    const testing::ScratchDir dir;
    // Waiting for the child makes sure it has ended, so its process id can stand for a run that is
    // no longer alive.
    const pid_t ended = plumewise::testing::fork_child([] { return 0; });
    plumewise::testing::wait_for(ended);
    // The owner is part of the temporary file's name. One name carries the ended child's id and
    // the other this process's tag, which is how leftovers are told apart from files still in use.
    const std::string dead = "stdout.txt.tmp." + std::to_string(ended) + "-1.0";
    const std::string live = "trace.jsonl.tmp." + foundation::files::ProcessOwner::self().tag() + ".1";
    const fs::path unfinished = dir.path() / "2026-09-04T12-00-07Z" / "claude" / "c1";
    const fs::path finished = dir.path() / "2026-09-04T12-00-07Z-2" / "claude" / "c1" / "trial-1";
    const fs::path other = dir.path() / "notes" / "claude" / "c1" / "trial-1";
    // The same leftover name goes into four trial folders, so what differs between them is the
    // location and not the file.
    for (const fs::path& trial : {unfinished / "trial-1", unfinished / "trial-2", finished, other}) {
        dir.write(fs::relative(trial / dead, dir.path()).string(), "x");
    }
    dir.write(fs::relative(unfinished / "trial-2" / live, dir.path()).string(), "x");
    // A summary.json in the runtime's folder marks it as finished, and its trials are then left
    // alone.
    dir.write("2026-09-04T12-00-07Z-2/claude/summary.json", "{}");
    dir.write(fs::relative(unfinished / "workspaces" / dead, dir.path()).string(), "x");

    // The two are the ended child's files in trial-1 and trial-2 of the unfinished run. Each of
    // the other files fails one condition.
    EXPECT_EQ(remove_leftover_trial_files(dir.path()), 2u);
    EXPECT_FALSE(fs::exists(unfinished / "trial-1" / dead));
    EXPECT_FALSE(fs::exists(unfinished / "trial-2" / dead));
    EXPECT_TRUE(fs::exists(unfinished / "trial-2" / live)) << "a running owner's file";
    EXPECT_TRUE(fs::exists(finished / dead)) << "a finished runtime is not looked into";
    EXPECT_TRUE(fs::exists(other / dead)) << "not a run folder";
    EXPECT_TRUE(fs::exists(unfinished / "workspaces" / dead)) << "not a trial folder";
    // A missing output folder counts as nothing to remove and does not throw, as on a first run.
    EXPECT_EQ(remove_leftover_trial_files(dir.path() / "missing"), 0u);
}

}  // namespace
}  // namespace plumewise::agents::evals::run
