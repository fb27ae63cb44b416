#include "plumewise/testing/fresh_process.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "plumewise/testing/program_run.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::testing {

// Set in the new process, which runs the body.
constexpr const char* kFreshProcessVar = "PLUMEWISE_TEST_FRESH_PROCESS";

bool ran_in_fresh_process() {
    if (std::getenv(kFreshProcessVar) != nullptr) return false;
    const ::testing::TestInfo& test = *::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(test.test_suite_name()) + "." + test.name();
    Environment environment = current_environment();
    environment[kFreshProcessVar] = "1";
    // The new process runs this one case, not the share of a shard that this one runs.
    environment.erase("GTEST_TOTAL_SHARDS");
    environment.erase("GTEST_SHARD_INDEX");
    // A temp folder of its own, which goes with this case even when the time limit kills the run.
    const ScratchDir tmp;
    environment["TMPDIR"] = tmp.path().string();
    const ProgramResult result = run_program(
        {.argv = {"/proc/self/exe", "--gtest_filter=" + name}, .env = environment, .time_limit = std::chrono::minutes(4)});
    EXPECT_EQ(result.exit_code, 0) << name << " failed in its own process:\n" << result.out << result.err;
    return true;
}

}  // namespace plumewise::testing
