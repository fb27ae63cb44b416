/*
 * Runs `--version` in a scratch home and pins both streams whole, so a version change means
 * editing the expected text.
 */
#include <gtest/gtest.h>

#include "plumewise_run.hpp"

namespace plumewise::e2e {
namespace {

TEST(Version, PrintsNameAndVersionOnce) {
    testing::ScratchHome home;
    auto result = run_plumewise(home, {"--version"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, "plumewise 0.9.282\n");
    EXPECT_EQ(result.err, "");
}

}  // namespace
}  // namespace plumewise::e2e
