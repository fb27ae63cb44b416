/*
 * Checks that epoch_dir names an epoch's folder, creates it with any missing parents, and leaves a
 * folder that is already there untouched.
 */
#include "plumewise/agents/skillopt/state/epoch_dir.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::agents::skillopt::state {
namespace {

TEST(EpochDir, PadsToTwoDigitsAndKeepsAnExistingFolder) {
    const testing::ScratchDir scratch;
    const std::filesystem::path run = scratch.path() / "runs" / "r1";
    EXPECT_EQ(epoch_dir(run, 0), run / "epoch_00");
    // Two digits are a minimum width: 0 gives 00, while 123 keeps its three digits.
    EXPECT_EQ(epoch_dir(run, 123), run / "epoch_123");
    const std::filesystem::path third = epoch_dir(run, 3);
    EXPECT_EQ(third, run / "epoch_03");
    scratch.write("runs/r1/epoch_03/update.json", "{}");
    // Asking again must not empty the folder, since it may already hold that epoch's files.
    EXPECT_EQ(epoch_dir(run, 3), third);
    EXPECT_EQ(testing::read_file(third / "update.json"), "{}");
    EXPECT_TRUE(std::filesystem::is_directory(run / "epoch_123"));
}

TEST(EpochDir, FailsWhereAFileStandsInTheWay) {
    const testing::ScratchDir run;
    run.write("epoch_07", "a file");
    EXPECT_THROW(epoch_dir(run.path(), 7), std::filesystem::filesystem_error);
}

}  // namespace
}  // namespace plumewise::agents::skillopt::state
