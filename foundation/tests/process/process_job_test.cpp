#include "plumewise/foundation/process/process_job.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plumewise/foundation/process/streaming_child.hpp"
#include "plumewise/testing/forked_child.hpp"
#include "plumewise/testing/fresh_process.hpp"
#include "process/process_table.hpp"
#include "shell_command.hpp"

namespace plumewise::foundation::process {
namespace {

using test::shell;

/// Runs `script` with `job`'s marker (none: untagged) and gives back the pids it prints, one a line.
std::vector<pid_t> started_by(const std::string& script, const ProcessJob* job) {
    ChildCommand command = shell(script);
    command.environment = inherited_environment();
    if (job) job->tag(*command.environment);
    const ChildResult result = run_child(command);
    EXPECT_TRUE(result.succeeded()) << result.err;
    std::vector<pid_t> pids;
    std::istringstream lines(result.out);
    for (pid_t pid; lines >> pid;) pids.push_back(pid);
    return pids;
}

bool running(pid_t pid) { return ::kill(pid, 0) == 0; }

std::size_t zombie_children() {
    std::size_t zombies = 0;
    for (const ProcessEntry& entry : read_process_table()) zombies += entry.zombie && entry.parent == ::getpid();
    return zombies;
}

// Each script leaves its processes running after its shell ended; the background shells print the
// pids of what stays. The unique sleep durations keep them apart from anything else on the machine.
TEST(ProcessJob, EndsWhatItsChildrenLeftRunningAndNothingElse) {
    if (testing::ran_in_fresh_process()) return;  // it makes the test process a subreaper
    ProcessJob job;
    ProcessJob other;
    const std::vector<pid_t> left = started_by(
        "(sleep 3001 >/dev/null 2>&1 & echo $!);"                                  // in the child's group
        "(setsid sleep 3002 >/dev/null 2>&1 & echo $!);"                           // a session of its own
        "(sh -c 'env -i sleep 3003 & echo $$; echo $!; wait' 2>/dev/null &) | head -2",  // a cleared environment under a marked parent
        &job);
    ASSERT_EQ(left.size(), 4u);
    const std::vector<pid_t> others = started_by("(sleep 3004 >/dev/null 2>&1 & echo $!)", &other);
    const std::vector<pid_t> untagged = started_by("(sleep 3005 >/dev/null 2>&1 & echo $!)", nullptr);
    for (const pid_t pid : left) ASSERT_TRUE(running(pid)) << pid;

    EXPECT_EQ(job.end(), 4u);
    for (const pid_t pid : left) EXPECT_FALSE(running(pid)) << pid << " outlived its job";
    EXPECT_TRUE(running(others.at(0))) << "another job's process was ended";
    EXPECT_TRUE(running(untagged.at(0))) << "a process of no job was ended";
    EXPECT_EQ(zombie_children(), 0u) << "the ended processes that came to the program are reaped";
    EXPECT_EQ(job.end(), 0u) << "nothing is left the second time";

    EXPECT_EQ(other.end(), 1u);
    EXPECT_FALSE(running(others.at(0)));
    ::kill(untagged.at(0), SIGKILL);
    EXPECT_EQ(::waitpid(untagged.at(0), nullptr, 0), untagged.at(0)) << "an orphan reaches the program, not the system";
}

TEST(ProcessJob, AChildItsStarterWaitsForIsNeverReapedByAnEnd) {
    if (testing::ran_in_fresh_process()) return;
    ProcessJob job;
    ChildCommand command = shell("exit 7");
    job.tag(*(command.environment = inherited_environment()));
    StreamingChild child(command);
    // Ended, not yet reaped: a zombie of this program, as orphans are.
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child.pid()), &info, WEXITED | WNOWAIT), 0);
    EXPECT_EQ(job.end(), 0u);
    EXPECT_EQ(child.wait().code, 7);
}

// A run killed before it could end its agents leaves them with its marker; the next run ends them
// and what they started, and leaves the processes of running programs and of no job alone.
TEST(ProcessJob, TheProcessesOfAnEndedProgramsJobsAreEndedByTheNextOne) {
    if (testing::ran_in_fresh_process()) return;
    const pid_t ended = testing::fork_child([] { return 0; });
    testing::wait_for(ended);
    const auto tagged = [](const std::string& script, const std::string& marker) {
        ChildCommand command = shell(script);
        command.environment = inherited_environment();
        (*command.environment)[std::string(ProcessJob::kMarkerVariable)] = marker;
        const ChildResult result = run_child(command);
        std::vector<pid_t> pids;
        std::istringstream lines(result.out);
        for (pid_t pid; lines >> pid;) pids.push_back(pid);
        return pids;
    };
    const std::vector<pid_t> orphaned = tagged(
        "(sleep 3011 >/dev/null 2>&1 & echo $!);"
        "(sh -c 'env -i sleep 3012 & echo $$; echo $!; wait' 2>/dev/null &) | head -2",
        std::to_string(ended) + "-1-00000000000000ab");
    ASSERT_EQ(orphaned.size(), 3u);
    const std::vector<pid_t> running_program = tagged("(sleep 3013 >/dev/null 2>&1 & echo $!)",
                                                      std::to_string(::getppid()) + "-1-00000000000000ab");
    const ProcessJob own_job;
    const std::vector<pid_t> own = tagged("(sleep 3014 >/dev/null 2>&1 & echo $!)", own_job.marker());
    const std::vector<pid_t> none = started_by("(sleep 3015 >/dev/null 2>&1 & echo $!)", nullptr);
    // A killed program that used another temporary folder: its scratch is another sweep's.
    const std::vector<pid_t> elsewhere =
        tagged("(TMPDIR=/elsewhere sleep 3016 >/dev/null 2>&1 & echo $!)", std::to_string(ended) + "-2-00000000000000ab");

    const OrphanedJobs result = end_orphaned_jobs();
    EXPECT_EQ(result.ended, 3u);
    EXPECT_TRUE(result.unfinished_programs.empty());
    // This program is their subreaper: what was ended is its zombie.
    const auto alive = [](pid_t pid) {
        const std::vector<ProcessEntry> table = read_process_table();
        return std::any_of(table.begin(), table.end(), [&](const ProcessEntry& entry) { return entry.pid == pid && !entry.zombie; });
    };
    for (const pid_t pid : orphaned) EXPECT_FALSE(alive(pid)) << pid;
    for (const pid_t pid : {running_program.at(0), own.at(0), none.at(0), elsewhere.at(0)}) {
        EXPECT_TRUE(alive(pid)) << pid;
        ::kill(pid, SIGKILL);
    }
    EXPECT_EQ(end_orphaned_jobs().ended, 0u);
}

}  // namespace
}  // namespace plumewise::foundation::process
