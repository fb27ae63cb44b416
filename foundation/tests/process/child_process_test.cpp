/*
 * Runs real programs to check how children are started, fed, read, limited and ended. Each test
 * fills a ChildCommand, hands it to run_child, and inspects the ChildResult: how the run ended,
 * the exit status and the captured output. A program that cannot start is reported by a
 * ProcessError instead of a result. Scripts print process ids or leave files behind, so that
 * effects on grandchildren and on unfinished work can be seen from outside.
 */
#include "plumewise/foundation/process/child_process.hpp"

#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "plumewise/testing/program_run.hpp"
#include "plumewise/testing/scratch_dir.hpp"
#include "process/spawn.hpp"
#include "shell_command.hpp"

namespace plumewise::foundation::process {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using testing::ScratchDir;

using test::shell;

TEST(ChildProcess, RunsWithoutShellAndReportsHowItEnded) {
    ScratchDir dir;
    // After the script, "sh" becomes $0 and the last argument $1. It holds a space, a semicolon
    // and a variable, so any extra shell in between would split or expand it.
    ChildCommand command{.argv = {"sh", "-c", "pwd; echo \"$1\" >&2; exit 3", "sh", "a b; $HOME"},
                         .working_dir = dir.path()};
    const ChildResult result = run_child(command);
    EXPECT_EQ(result.ending, Ending::Exited);
    EXPECT_EQ(result.out, dir.path().string() + "\n");
    EXPECT_EQ(result.err, "a b; $HOME\n") << "an argument reaches the program untouched";
    EXPECT_EQ(result.status.describe(), "exit code: 3");
    EXPECT_FALSE(result.succeeded());

    // $$ is the shell's own process id, so the child ends by a signal rather than an exit code.
    const ChildResult killed = run_child(shell("kill -TERM $$"));
    EXPECT_EQ(killed.status.signal, SIGTERM);
    EXPECT_EQ(killed.status.describe(), "signal: 15 (TERM)");
}

// The same run with the parent-death signal: it behaves alike while its starter lives, and ends
// when the thread that started it ends; a program that cannot start says so as ever.
TEST(ChildProcess, AChildThatDiesWithItsParentRunsAsAnyOtherUntilThen) {
    ScratchDir dir;
    ChildCommand command{.argv = {"sh", "-c", "pwd; cat; echo err >&2; exit 3"}, .working_dir = dir.path()};
    command.die_with_parent = true;
    command.stdin_mode = Input::Text;
    command.stdin_text = "in\n";
    const ChildResult result = run_child(command);
    EXPECT_EQ(result.out, dir.path().string() + "\nin\n");
    EXPECT_EQ(result.err, "err\n");
    EXPECT_EQ(result.status.code, 3);

    // Found, but the system refuses to run it: the forked child reports why.
    const fs::path broken = dir.write("broken", "\x7f" "ELF, but no program\n");
    // With the execute permission set, the lookup accepts the file and the failure comes from
    // starting it, hence StartFailed and not NotFound.
    fs::permissions(broken, fs::perms::owner_all);
    ChildCommand refused{.argv = {broken.string()}};
    refused.die_with_parent = true;
    try {
        run_child(refused);
        ADD_FAILURE() << "started";
    } catch (const ProcessError& error) {
        EXPECT_EQ(error.kind(), ProcessError::Kind::StartFailed) << error.what();
    }

    // Declared outside the thread so that the handle outlives it and can still be waited on.
    std::unique_ptr<RunningChild> orphan;
    ChildCommand sleeper = shell("sleep 3021");
    sleeper.die_with_parent = true;
    // Linux ties the parent-death signal to the thread that created the child, not to the whole
    // process. Joining ends that thread, so the sleeper is killed although this process lives on.
    std::thread([&] { orphan = spawn_child(sleeper); }).join();
    EXPECT_EQ(orphan->wait().signal, SIGKILL);
}

TEST(ChildProcess, EnvironmentIsExactlyTheOneGiven) {
    ::setenv("PLUMEWISE_TEST_REMOVED", "leaked", 1);
    Environment environment = inherited_environment();
    // Proves that the variable really was inherited; otherwise its absence in the child would say
    // nothing about the erase.
    ASSERT_EQ(environment.count("PLUMEWISE_TEST_REMOVED"), 1u);
    environment.erase("PLUMEWISE_TEST_REMOVED");
    environment["PLUMEWISE_TEST_ADDED"] = "yes";
    // ${NAME-unset} prints "unset" only when the variable does not exist, so one passed on as
    // empty would also be noticed.
    ChildCommand command = shell("printf '%s|%s' \"$PLUMEWISE_TEST_ADDED\" \"${PLUMEWISE_TEST_REMOVED-unset}\"");
    command.environment = environment;
    EXPECT_EQ(run_child(command).out, "yes|unset");

    // The program is given by its full path because this environment has no PATH. The output must
    // hold these two lines and nothing inherited.
    ChildCommand whole{.argv = {"/usr/bin/env"}, .environment = Environment{{"A", "1"}, {"B", "two words"}}};
    EXPECT_EQ(run_child(whole).out, "A=1\nB=two words\n");
    ::unsetenv("PLUMEWISE_TEST_REMOVED");
}

TEST(ChildProcess, ProgramIsLookedUpOnTheChildsPath) {
    ScratchDir dir;
    const fs::path tool = dir.write("bin/plumewise-test-tool", "#!/bin/sh\necho found\n");
    fs::permissions(tool, fs::perms::owner_all);
    dir.write("bin/not-executable", "#!/bin/sh\n");

    // The PATH begins with two empty entries, which must not stop the search before it reaches the
    // bin folder.
    ChildCommand command{.argv = {"plumewise-test-tool"}, .environment = Environment{{"PATH", "::" + (dir.path() / "bin").string()}}};
    EXPECT_EQ(run_child(command).out, "found\n");

    struct Case {
        std::vector<std::string> argv;
        fs::path working_dir;
        ProcessError::Kind kind;
        std::string message;
    };
    // A missing program and a file that may not be executed both count as NotFound. In the last
    // row the program exists but the working folder does not, which is a StartFailed whose message
    // names the folder.
    const std::vector<Case> cases{
        {{"plumewise-no-such-program"}, {}, ProcessError::Kind::NotFound, "program 'plumewise-no-such-program' not found"},
        {{"not-executable"}, {}, ProcessError::Kind::NotFound, "program 'not-executable' not found"},
        {{"/no/such/program"}, {}, ProcessError::Kind::NotFound, "program '/no/such/program' not found"},
        {{"/bin/sh"}, dir.path() / "missing", ProcessError::Kind::StartFailed,
         "cannot start /bin/sh: working folder " + (dir.path() / "missing").string() + ": No such file or directory"},
    };
    for (const Case& item : cases) {
        ChildCommand failing{.argv = item.argv, .environment = Environment{{"PATH", (dir.path() / "bin").string()}},
                             .working_dir = item.working_dir};
        try {
            run_child(failing);
            ADD_FAILURE() << item.argv[0] << " started";
        } catch (const ProcessError& error) {
            EXPECT_EQ(error.kind(), item.kind) << item.argv[0];
            EXPECT_EQ(error.what(), item.message);
        }
    }
}

TEST(ChildProcess, TimeLimitKillsTheWholeProcessGroup) {
    // The second script leaves at once, but its background child keeps the output open.
    for (const char* script : {"sleep 100 & echo $!; sleep 100", "sleep 100 & echo $!"}) {
        // The script prints the id of its background sleep as its first output, which is how the
        // grandchild is found again below.
        ChildCommand command = shell(script);
        command.time_limit = milliseconds{300};
        const auto started = std::chrono::steady_clock::now();
        const ChildResult result = run_child(command);
        // Far below the 100 seconds of the sleeps, so waiting for either of them to finish fails
        // here.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds{5}) << script;
        EXPECT_EQ(result.ending, Ending::TimedOut) << script;
        // Must stop the test here, because std::stoi throws on empty text.
        ASSERT_FALSE(result.out.empty()) << script;
        EXPECT_TRUE(testing::process_ends_soon(std::stoi(result.out))) << "the grandchild of '" << script << "' is still running";
    }
}

TEST(ChildProcess, OutputOverItsLimitKillsTheChild) {
    struct Case {
        std::size_t limit;
        Ending ending;
        std::size_t kept;
    };
    // The limit is inclusive: 1000 bytes under a limit of 1000 end normally, while a limit of 999
    // keeps 999 bytes and kills the child.
    for (const Case& item : {Case{1000, Ending::Exited, 1000}, Case{999, Ending::OutputTooLarge, 999}}) {
        // After its output the child would wait a long time: only the kill ends it early.
        ChildCommand command = shell("head -c 1000 /dev/zero; [ $0 = exited ] || sleep 100");
        // Arrives in the script as $0, where "exited" lets it finish and anything else makes it
        // sleep.
        command.argv.push_back(item.ending == Ending::Exited ? "exited" : "stays");
        command.stdout_limit = item.limit;
        const ChildResult result = run_child(command);
        EXPECT_EQ(result.ending, item.ending) << item.limit;
        EXPECT_EQ(result.out.size(), item.kept) << item.limit;
        if (item.ending == Ending::OutputTooLarge) {
            EXPECT_EQ(result.status.signal, SIGKILL);
        }
    }
}

TEST(ChildProcess, KeepingTheFirstBytesLetsTheChildRunToItsEnd) {
    const ScratchDir dir;
    // 300000 bytes exceed a pipe's usual capacity on Linux, so the surplus must still be read and
    // dropped; otherwise the child would block in head and never create "finished".
    ChildCommand command = shell("head -c 300000 /dev/zero; echo err >&2; touch finished; exit 4");
    command.working_dir = dir.path();
    command.stdout_limit = 1000;
    // Each stream has its own limit: "err" and its newline are cut to "er".
    command.stderr_limit = 2;
    command.over_limit = OverLimit::KeepFirst;
    const ChildResult result = run_child(command);
    EXPECT_EQ(result.ending, Ending::Exited);
    EXPECT_EQ(result.status.code, 4);
    EXPECT_EQ(result.out, std::string(1000, '\0'));
    EXPECT_EQ(result.err, "er");
    EXPECT_TRUE(fs::exists(dir.path() / "finished"));
}

TEST(ChildProcess, AnAnswerIsReadForASecondAfterTheChildExitsAndItsHelperIsLeftRunning) {
    // The helper keeps the output open for longer than the time limit; it prints once more
    // within the second and once after it.
    ChildCommand command = shell("(sleep 0.2; echo late; sleep 3; echo too-late; exec sleep 100) & echo $!; echo token");
    command.time_limit = milliseconds{30'000};
    // Counted from the child's exit: "late" comes after about 0.2 seconds and is kept, "too-late"
    // after about 3.2 seconds and is not. The 30-second limit plays no part in ending this run.
    command.read_after_exit = milliseconds{1000};
    const auto started = std::chrono::steady_clock::now();
    const ChildResult result = run_child(command);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds{3});
    EXPECT_EQ(result.ending, Ending::Exited);
    EXPECT_EQ(result.status.code, 0);
    ASSERT_NE(result.out.find('\n'), std::string::npos);
    // Skips the first line, the helper's process id, which differs from run to run.
    EXPECT_EQ(result.out.substr(result.out.find('\n') + 1), "token\nlate\n");
    const int helper = std::stoi(result.out);
    EXPECT_FALSE(testing::process_ends_soon(helper)) << "the helper is not the run's to end";
    ::kill(helper, SIGKILL);
}

TEST(ChildProcess, InputIsFedWhileOutputIsRead) {
    // More than a pipe holds in both directions: neither side may wait for the other.
    const std::string text(1 << 20, 'x');
    // cat writes back what it reads, so feeding the whole megabyte before reading would leave both
    // sides blocked on full pipes.
    ChildCommand echo{.argv = {"cat"}, .stdin_mode = Input::Text, .stdin_text = text};
    EXPECT_EQ(run_child(echo).out.size(), text.size());

    // A child that never reads its input must not take this process down with SIGPIPE.
    ChildCommand deaf{.argv = {"true"}, .stdin_mode = Input::Text, .stdin_text = text};
    EXPECT_TRUE(run_child(deaf).succeeded());

    // No input is set here, and cat must meet the end of its input at once; inheriting this
    // process's input could make it wait.
    ChildCommand null_input{.argv = {"cat"}, .stdout_mode = Output::Capture, .stderr_mode = Output::Discard};
    EXPECT_EQ(run_child(null_input).out, "");
}

}  // namespace
}  // namespace plumewise::foundation::process
