#include "plumewise/foundation/process/detached_start.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "plumewise/foundation/process/child_process.hpp"
#include "plumewise/testing/detached_stand_in.hpp"

namespace plumewise::foundation::process {
namespace {

TEST(DetachedStart, RunsInANewSessionOnTheNullDeviceAndIsNotOurChild) {
    const testing::DetachedStandIn stand_in;
    start_detached({stand_in.program().string(), "managed", "apply"});

    const std::string report = stand_in.report();
    // The stand-in is still running (it waits to be released) and yet nothing is ours to reap.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    // ECHILD means that there is no child at all; a child that was still running would make
    // waitpid return 0.
    EXPECT_EQ(errno, ECHILD);
    stand_in.release();

    EXPECT_NE(report.find("args: managed apply\n"), std::string::npos) << report;
    EXPECT_NE(report.find("streams: /dev/null /dev/null /dev/null\n"), std::string::npos) << report;
    // A report with no sid line would pass this check as well, so the next one requires that line.
    EXPECT_EQ(report.find("sid: " + std::to_string(::getsid(0)) + "\n"), std::string::npos) << report;
    EXPECT_NE(report.find("sid: "), std::string::npos) << report;
}

TEST(DetachedStart, AMissingProgramIsAProcessError) {
    try {
        start_detached({"plumewise-no-such-program-anywhere"});
        FAIL() << "a missing program started";
    } catch (const ProcessError& error) {
        EXPECT_EQ(error.kind(), ProcessError::Kind::NotFound);
    }
}

}  // namespace
}  // namespace plumewise::foundation::process
