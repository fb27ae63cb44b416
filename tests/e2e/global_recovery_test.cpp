// A global change killed half-way: the next global command puts it back before it reads
// global-skills.lock, as project commands do, and never reads past a state still marked.

#include <signal.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "plumewise_run.hpp"
#include "project_files.hpp"
#include "skill_md_text.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Waits up to `limit` for `file` to appear in its folder, which exists.
bool marker_appears_within(const fs::path& file, std::chrono::milliseconds limit) {
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch < 0) return false;
    ::inotify_add_watch(watch, file.parent_path().c_str(), IN_CREATE | IN_MOVED_TO);
    const Clock::time_point deadline = Clock::now() + limit;
    bool seen = fs::exists(file);
    while (!seen && Clock::now() < deadline) {
        pollfd fd{watch, POLLIN, 0};
        ::poll(&fd, 1, 20);
        char events[4096];
        while (::read(watch, events, sizeof events) > 0) {
        }
        seen = fs::exists(file);
    }
    ::close(watch);
    return seen;
}

class GlobalRecoveryTest : public ::testing::Test {
protected:
    GlobalRecoveryTest() {
        write_text(home_.home() / "src/h1/SKILL.md", skill_md("h1"));
        write_text(home_.home() / "src/h1/references/notes.md", "# Notes\n");
        fs::create_directories(global() / ".plumewise");
    }

    fs::path global() const { return home_.config_home() / "plumewise"; }
    fs::path marker() const { return global() / ".plumewise/recovery-required"; }
    bool listed() const {
        return testing::read_file(global() / "global-skills.lock").find("h1") != std::string::npos;
    }
    testing::ProgramResult run(std::vector<std::string> args) const {
        return run_plumewise(home_, std::move(args), home_.home() / "src");
    }
    void add() const {
        const auto added = run({"skill", "add", "--global", "./h1", "--no-reindex"});
        ASSERT_EQ(added.exit_code, 0) << added.err;
    }

    /// Kills `skill remove --global h1` once its backups are named, until a kill leaves the
    /// marked state. False when no run of `tries` was caught in time.
    bool tear_removal(int tries) const {
        for (int round = 0; round < tries; ++round) {
            if (!fs::exists(global() / "skills/h1")) add();
            testing::BackgroundProgram remove({plumewise_binary(), "skill", "remove", "--global", "h1", "--force"},
                                              home_.environment(), home_.home() / "remove.log", false, home_.home());
            if (marker_appears_within(marker(), std::chrono::seconds(30))) remove.kill_group();
            if (!remove.ends_within(std::chrono::seconds(30))) return false;
            if (fs::exists(marker())) return true;
        }
        return false;
    }

    testing::ScratchHome home_;
};

// Removals killed once their backups are named: the next reader puts the skill back and goes on,
// or fails; it never lists a state that is still marked.
TEST_F(GlobalRecoveryTest, AReaderAfterAKilledRemovalRestoresOrFails) {
    add();
    int torn = 0;
    for (int round = 0; round < 6; ++round) {
        if (!fs::exists(global() / "skills/h1")) add();
        testing::BackgroundProgram remove({plumewise_binary(), "skill", "remove", "--global", "h1", "--force"},
                                          home_.environment(), home_.home() / "remove.log", false, home_.home());
        if (marker_appears_within(marker(), std::chrono::seconds(30))) {
            remove.kill_group();
            ++torn;
        } else {
            ASSERT_TRUE(remove.ends_within(std::chrono::seconds(30)));
        }
        const bool marked = fs::exists(marker());

        const auto check = run({"skill", "list", "--global", "--check"});

        if (check.exit_code != 0) {
            EXPECT_TRUE(marked) << check.err;
            continue;
        }
        EXPECT_FALSE(fs::exists(marker())) << round;
        EXPECT_EQ(listed(), fs::exists(global() / "skills/h1")) << round;
        if (marked) EXPECT_NE(check.out.find("h1"), std::string::npos) << check.out;
    }
    EXPECT_GT(torn, 0);
}

// Commands that read global-skills.lock before they start the service: each puts the torn state
// back first and goes on from the restored lock, rather than passing the marked state.
TEST_F(GlobalRecoveryTest, CommandsReadingTheLockFirstRestoreATornStateAndGoOn) {
    add();
    ASSERT_TRUE(tear_removal(20)) << "no removal was caught with its backups named";
    const fs::path torn = home_.home() / "torn";
    fs::copy(global(), torn, fs::copy_options::recursive);
    const struct {
        std::vector<std::string> args;
        std::string out;  // a line the command prints once it has read the restored lock
    } cases[] = {
        {{"project", "install", "--global", "--no-reindex"}, "Global lock is already satisfied; no changes"},
        {{"skill", "update", "--global", "--check"}, "h1"},
        {{"project", "repin", "--global", "--check"}, "No legacy content digests found."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        fs::remove_all(global());
        fs::copy(torn, global(), fs::copy_options::recursive);
        ASSERT_TRUE(fs::exists(marker()));

        const auto result = run(c.args);

        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_NE(result.out.find(c.out), std::string::npos) << result.out;
        EXPECT_FALSE(fs::exists(marker()));
        EXPECT_TRUE(listed());
        EXPECT_TRUE(fs::exists(global() / "skills/h1/references/notes.md"));
    }
}

}  // namespace
}  // namespace plumewise::e2e
