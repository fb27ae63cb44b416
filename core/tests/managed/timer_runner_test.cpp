/*
 * Covers installing, removing and detecting the timer that applies the managed state periodically,
 * and running the commands this takes. A plan lists files and commands; apply_timer_plan handles
 * the files first, then passes the commands to a runner supplied by the caller. Most plan tests
 * use a runner that only records, while the later ones put a fake systemctl on PATH and start real
 * processes. Throughout, an empty optional means success and a string says what went wrong.
 */
#include "plumewise/core/managed/timer_runner.hpp"

#include <sys/stat.h>

#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plumewise/foundation/text/join.hpp"
#include "plumewise/testing/scoped_env.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::managed {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

using testing::read_file;

// Records every command and fails those whose joined text it was told to fail.
struct RecordingRunner {
    std::vector<Args> seen;
    std::map<std::string, std::string> failures;

    // The returned function points back to this object, so the recorder must outlive it. A failure
    // is keyed by the arguments joined with spaces, such as "systemctl --user daemon-reload"; a
    // command without an entry succeeds.
    TimerCommandRunner runner() {
        return [this](const Args& args) -> std::optional<std::string> {
            seen.push_back(args);
            const auto failure = failures.find(foundation::text::join(args, " "));
            if (failure == failures.end()) return std::nullopt;
            return failure->second;
        };
    }
};

TEST(ApplyTimerPlan, WritesThenRunsCommandsAndStopsAtARequiredFailure) {
    const testing::ScratchHome home;
    const TimerPlan plan = user_timer_plan(TimerKind::Systemd, home.home(), "/opt/pw/plumewise", "jane");
    const fs::path units = home.config_home() / "systemd/user";

    RecordingRunner ok;
    EXPECT_EQ(apply_timer_plan(ok.runner(), TimerKind::Systemd, plan), std::nullopt);
    EXPECT_EQ(ok.seen, (std::vector<Args>{{"systemctl", "--user", "daemon-reload"},
                                          {"systemctl", "--user", "enable", "--now", "plumewise-managed-apply.timer"}}));
    EXPECT_EQ(read_file(units / "plumewise-managed-apply.service"), systemd_service_unit("/opt/pw/plumewise"));
    EXPECT_EQ(read_file(units / "plumewise-managed-apply.timer"), systemd_timer_unit());

    RecordingRunner failing{.failures = {{"systemctl --user daemon-reload", "exited with exit code: 1"}}};
    // Clears what the first run wrote, so the timer file found below must come from the failing
    // run.
    fs::remove_all(units);
    EXPECT_EQ(apply_timer_plan(failing.runner(), TimerKind::Systemd, plan),
              "`systemctl --user daemon-reload` failed: exited with exit code: 1");
    EXPECT_EQ(failing.seen.size(), 1u) << "nothing runs after a required failure";
    EXPECT_TRUE(fs::exists(units / "plumewise-managed-apply.timer")) << "nothing is rolled back";
}

TEST(ApplyTimerPlan, RemovingWhatWasNeverInstalledSucceeds) {
    const testing::ScratchHome home;
    const TimerPlan plan = user_timer_removal_plan(TimerKind::Systemd, home.home(), "jane");
    // Both commands fail, yet the plan succeeds: in a removal they are optional, since disabling a
    // timer that was never installed is expected to fail.
    RecordingRunner runner{.failures = {{"systemctl --user disable --now plumewise-managed-apply.timer", "exited with exit code: 5"},
                                        {"systemctl --user daemon-reload", "exited with exit code: 1"}}};
    EXPECT_EQ(apply_timer_plan(runner.runner(), TimerKind::Systemd, plan), std::nullopt);
    EXPECT_EQ(runner.seen.size(), 2u) << "an optional failure doesn't stop the plan";

    // A directory with something in it stands where the timer file would be. It can't be removed
    // like a file, so this time the plan must report an error.
    EXPECT_TRUE(fs::create_directories(home.config_home() / "systemd/user/plumewise-managed-apply.timer/full"));
    const std::string failure = apply_timer_plan(runner.runner(), TimerKind::Systemd, plan).value_or("");
    // rfind with position 0 only tests the beginning; the system's own error text follows the
    // colon and isn't compared.
    EXPECT_EQ(failure.rfind("can't remove " + (home.config_home() / "systemd/user/plumewise-managed-apply.timer").string() + ": ", 0), 0u)
        << failure;
}

TEST(ApplyTimerPlan, AnUnwritableFolderFailsBeforeAnyCommand) {
    const testing::ScratchDir dir;
    // A regular file can't hold subfolders, so creating the unit folder below it fails.
    const fs::path blocker = dir.write("home", "a file where the home folder should be");
    const fs::path taken = dir.path() / "taken";
    // A directory already has the unit file's name, so the folder exists but opening the file for
    // writing fails.
    fs::create_directories(taken / "plumewise-managed-apply.service");
    struct Case {
        TimerPlan plan;
        std::string start;
    };
    const Case cases[] = {
        {user_timer_plan(TimerKind::Systemd, blocker, "/p", "jane"),
         "can't create " + (blocker / ".config/systemd/user").string() + ": "},
        {TimerPlan{.write = {{taken / "plumewise-managed-apply.service", "x"}}, .commands = {{{"systemctl"}, true}}},
         "can't write " + (taken / "plumewise-managed-apply.service").string() + ": "},
    };
    for (const Case& c : cases) {
        RecordingRunner runner;
        const std::string failure = apply_timer_plan(runner.runner(), TimerKind::Systemd, c.plan).value_or("");
        EXPECT_EQ(failure.rfind(c.start, 0), 0u) << failure;
        // Commands come after the files, so a failed write must leave the runner uncalled.
        EXPECT_TRUE(runner.seen.empty());
    }
}

TEST(ApplyTimerPlan, TaskFilesAreWrittenAsUtf16) {
    const testing::ScratchHome home;
    RecordingRunner runner;
    const TimerPlan plan = user_timer_plan(TimerKind::ScheduledTask, home.home(), "/p", "jane");
    ASSERT_EQ(apply_timer_plan(runner.runner(), TimerKind::ScheduledTask, plan), std::nullopt);
    const std::string bytes = read_file(home.home() / "AppData/Local/plumewise/managed-apply-task.xml");
    EXPECT_EQ(bytes, encode_timer_file(TimerKind::ScheduledTask, plan.write[0].contents));
    // The bytes FF FE mark little-endian UTF-16, in which "<" is 3C 00. The length of 4 is given
    // because the literal holds a zero byte that would otherwise end the string early.
    EXPECT_EQ(bytes.substr(0, 4), std::string("\xFF\xFE<\0", 4));
}

TEST(TimerPresence, MachineWideFilesStopThePerUserTimerExceptForTasks) {
    struct Case {
        TimerKind kind;
        std::set<fs::path> present;
        bool machine;
    };
    // Either systemd file alone is enough to count as machine-wide. The scheduled task row answers
    // false even though its file is listed as present.
    const Case cases[] = {
        {TimerKind::Systemd, {}, false},
        {TimerKind::Systemd, {"/etc/systemd/user/plumewise-managed-apply.timer"}, true},
        {TimerKind::Systemd, {"/etc/systemd/user/plumewise-managed-apply.service"}, true},
        {TimerKind::Launchd, {"/Library/LaunchAgents/dev.plumewise.managed-apply.plist"}, true},
        {TimerKind::ScheduledTask, {"C:\\ProgramData\\plumewise\\managed-apply-task.xml"}, false},
    };
    for (const Case& c : cases) {
        std::vector<fs::path> asked;
        // Stands in for the file system, so paths under /etc or /Library needn't exist, and notes
        // which ones were asked for.
        const FileExists exists = [&](const fs::path& path) {
            asked.push_back(path);
            return c.present.contains(path);
        };
        EXPECT_EQ(machine_timer_present(c.kind, exists), c.machine) << static_cast<int>(c.kind);
        if (c.kind == TimerKind::ScheduledTask) EXPECT_TRUE(asked.empty()) << "a task answers without looking";
    }
}

TEST(TimerPresence, EitherUnitFileMeansInstalled) {
    const testing::ScratchHome home;
    const fs::path units = home.config_home() / "systemd/user";
    EXPECT_FALSE(timer_installed(TimerKind::Systemd, home.home(), "jane"));
    // Each file is tested alone; the folder is removed after every round so that the first can't
    // answer for the second.
    for (const char* name : {"plumewise-managed-apply.timer", "plumewise-managed-apply.service"}) {
        fs::create_directories(units);
        std::ofstream(units / name) << "x";
        EXPECT_TRUE(timer_installed(TimerKind::Systemd, home.home(), "jane")) << name;
        fs::remove_all(units);
    }
}

// A fake systemctl first on PATH, logging its arguments and ending as the test says.
class SystemctlOnPath {
public:
    // path_ is initialized from dir_, so dir_ has to be declared first. The system folders stay on
    // PATH because the script may need programs such as sleep.
    explicit SystemctlOnPath(const std::string& ending)
        : path_("PATH", (dir_.path() / "bin").string() + ":/usr/bin:/bin") {
        // The script appends its arguments as one line per call, then runs `ending`, which decides
        // the exit code or how long it lasts.
        const fs::path program = dir_.write("bin/systemctl", "#!/bin/sh\necho \"$*\" >> '" + log().string() + "'\n" + ending + "\n");
        // Without the execute permission the script couldn't be started as a program.
        fs::permissions(program, fs::perms::owner_all);
    }
    fs::path log() const { return dir_.path() / "log"; }

private:
    testing::ScratchDir dir_;
    testing::ScopedEnv path_;
};

TEST(RunSystemCommand, RunsTheProgramFoundOnThePath) {
    const testing::ScratchHome home;
    const TimerPlan plan = user_timer_plan(TimerKind::Systemd, home.home(), "/opt/pw/plumewise", "jane");
    const TimerCommandRunner real = [](const Args& args) { return run_system_command(args); };
    {
        // The inner blocks end each fake's life before the next one takes its place on PATH.
        const SystemctlOnPath systemctl("exit 0");
        EXPECT_EQ(apply_timer_plan(real, TimerKind::Systemd, plan), std::nullopt);
        EXPECT_EQ(read_file(systemctl.log()), "--user daemon-reload\n--user enable --now plumewise-managed-apply.timer\n");
    }
    {
        const SystemctlOnPath systemctl("exit 1");
        // Removing the units first shows that the failing run wrote both files itself and left
        // them there.
        fs::remove_all(home.config_home() / "systemd");
        EXPECT_EQ(apply_timer_plan(real, TimerKind::Systemd, plan),
                  "`systemctl --user daemon-reload` failed: exited with exit code: 1");
        EXPECT_TRUE(fs::exists(home.config_home() / "systemd/user/plumewise-managed-apply.service"));
        EXPECT_TRUE(fs::exists(home.config_home() / "systemd/user/plumewise-managed-apply.timer"));
    }
}

TEST(RunSystemCommand, AStuckCommandIsKilledAtTheLimit) {
    const testing::ScratchHome home;
    // exec replaces the shell with sleep, so killing the started process ends the sleep too,
    // rather than leaving it behind. The 30 seconds far exceed the limit of 200 milliseconds.
    const SystemctlOnPath systemctl("exec sleep 30");
    const TimerCommandRunner short_limit = [](const Args& args) {
        return run_system_command(args, std::chrono::milliseconds(200));
    };
    const TimerPlan plan = user_timer_plan(TimerKind::Systemd, home.home(), "/p", "jane");
    EXPECT_EQ(apply_timer_plan(short_limit, TimerKind::Systemd, plan),
              "`systemctl --user daemon-reload` failed: didn't finish within 200 milliseconds");
}

TEST(RunSystemCommand, FailuresToStartAndExitCodes) {
    EXPECT_EQ(run_system_command({}), "empty command");
    const std::string missing = run_system_command({"plumewise-no-such-program-anywhere"}).value_or("");
    EXPECT_EQ(missing.rfind("couldn't start: ", 0), 0u) << missing;
    EXPECT_EQ(run_system_command({"/bin/sh", "-c", "exit 3"}), "exited with exit code: 3");
    // With the null device as input, read meets the end at once instead of waiting. Its own
    // failure doesn't matter, as the shell exits with the status of the last echo, which is 0.
    EXPECT_EQ(run_system_command({"/bin/sh", "-c", "read line; echo out; echo err >&2"}), std::nullopt)
        << "input is the null device, output goes nowhere";

    EXPECT_EQ(describe_exit_code(1), "exit code: 1");
    // Small codes print in decimal. A code that is negative as a signed 32-bit number prints as
    // its unsigned bits in hex, so -1 becomes 0xffffffff.
    EXPECT_EQ(describe_exit_code(static_cast<std::int32_t>(0xC0000005u)), "exit code: 0xc0000005");
    EXPECT_EQ(describe_exit_code(-1), "exit code: 0xffffffff");
}

}  // namespace
}  // namespace plumewise::core::managed
