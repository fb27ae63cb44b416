// Package commands stopped inside their fetch: Ctrl-C and SIGTERM leave no scratch folder, and
// what a SIGKILL leaves is removed by the next command, which says so.

#include <signal.h>
#include <sys/inotify.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "plumewise/testing/git_repos.hpp"
#include "plumewise_run.hpp"
#include "project_files.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::vector<std::string> scratch_names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool holds_scratch_named(const fs::path& folder, const std::string& prefix) {
    for (const std::string& name : scratch_names_in(folder)) {
        if (name.starts_with(prefix)) return true;
    }
    return false;
}

// Waits up to `limit` for an entry whose name starts with `prefix` to appear in `folder`.
bool entry_appears_within(const fs::path& folder, const std::string& prefix, std::chrono::milliseconds limit) {
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch < 0) return false;
    ::inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MOVED_TO);
    const Clock::time_point deadline = Clock::now() + limit;
    bool seen = holds_scratch_named(folder, prefix);
    while (!seen && Clock::now() < deadline) {
        pollfd fd{watch, POLLIN, 0};
        ::poll(&fd, 1, 50);
        char events[4096];
        while (::read(watch, events, sizeof events) > 0) {
        }
        seen = holds_scratch_named(folder, prefix);
    }
    ::close(watch);
    return seen;
}

// A command stopped inside its fetch, and the scratch folder it is at work in then.
struct StoppedCommand {
    const char* name;
    std::vector<std::string> args;
    std::string scratch_prefix;
};

// A project and the sources its commands fetch: a local folder, a repository behind a git
// daemon and a bundle archive, each with a file large enough that the fetch is still at work
// when the signal comes.
class PackageScratchTest : public ::testing::Test {
protected:
    PackageScratchTest() {
        fs::create_directories(root_ / "skills");
        fs::create_directories(home_.temp_folder());
        write_text(root_ / "skill-project.toml", kProjectManifest);
        write_text(source_ / "SKILL.md", skill_text("atlas"));
        write_text(home_.home() / "small/SKILL.md", skill_text("small"));
        write_text(source_ / "scripts/draw.py", "print('map')\n");
        write_text(source_ / "tiles/world.bin", "tiles");
        fs::resize_file(source_ / "tiles/world.bin", std::uintmax_t{2} << 30);
        repos_.create("relief").commit({{"SKILL.md", skill_text("relief")}, {"tiles/world.bin", noise(48 << 20)}});
        write_text(bundle_source() / "skill-project.toml",
                   "[bundle]\nformat = \"plumewise-bundle-v1\"\nid = \"maps\"\nversion = \"1.0.0\"\n\n"
                   "[bundle.members.\"globe\"]\noverridable = false\n\n[dependencies]\n"
                   "\"globe\" = { origin = { type = \"local\", path = \"skills/globe\" } }\n\n"
                   "[tool.plumewise]\nskills_directory = \"skills\"\n");
        write_text(bundle_source() / "skills/globe/SKILL.md", skill_text("globe"));
        // Each under the archive's cap for one entry.
        for (int tile = 0; tile < 6; ++tile) {
            write_text(bundle_source() / ("skills/globe/tiles/" + std::to_string(tile) + ".bin"), noise(8 << 20));
        }
        const auto built = run_plumewise(home_, {"bundle", "build"}, bundle_source());
        EXPECT_EQ(built.exit_code, 0) << built.err;
    }

    static std::string noise(std::size_t size) {
        std::string bytes(size, '\0');
        std::uint64_t state = 0x9e3779b97f4a7c15ULL;
        for (char& byte : bytes) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            byte = static_cast<char>(state);
        }
        return bytes;
    }
    fs::path bundle_source() const { return home_.home() / "src-maps"; }

    std::vector<StoppedCommand> commands() const {
        return {
            {"skill add <folder>", {"skill", "add", source_.string()}, "plumewise-fetch-"},
            {"skill add <git>", {"skill", "add", daemon_.url("relief")}, "plumewise-clone-"},
            {"project install", {"project", "install"}, "plumewise-clone-"},
            {"bundle add", {"bundle", "add", (bundle_source() / "maps-1.0.0.zip").string()}, "plumewise-bundle-"},
        };
    }

    // `command` stopped by `signal` once its scratch folder exists.
    void stop(const StoppedCommand& command, int signal) const {
        std::vector<std::string> argv = {plumewise_binary()};
        argv.insert(argv.end(), command.args.begin(), command.args.end());
        testing::BackgroundProgram running(argv, home_.environment(), home_.home() / "command.log", false, root_);
        ASSERT_TRUE(entry_appears_within(home_.temp_folder(), command.scratch_prefix, std::chrono::seconds(60)))
            << command.name << "\n" << testing::read_file(home_.home() / "command.log");
        ASSERT_EQ(::kill(running.pid(), signal), 0);
        ASSERT_TRUE(running.ends_within(std::chrono::seconds(30))) << command.name;
        // Ended by the signal, not done before it came.
        EXPECT_EQ(running.exit_code(), std::nullopt) << command.name << "\n" << testing::read_file(home_.home() / "command.log");
    }
    // Back to the project before any command ran.
    void reset() const {
        write_text(root_ / "skill-project.toml",
                   kProjectManifest + "\n[dependencies]\nrelief = { origin = { type = \"git\", url = \"" +
                       daemon_.url("relief") + "\" } }\n");
        fs::remove_all(root_ / "skills");
        fs::create_directories(root_ / "skills");
        fs::remove(root_ / "skills.lock");
    }

    static std::string skill_text(const std::string& name) {
        return "---\nname: " + name + "\ndescription: >\n  Maps,\n  offline.\nmetadata:\n  owner: geo\n---\n# " + name + "\n";
    }
    testing::ScratchHome home_;
    fs::path root_ = home_.home() / "project";
    fs::path source_ = home_.home() / "incoming/atlas";
    testing::GitRepos repos_;
    testing::GitDaemon daemon_{repos_};
};

TEST_F(PackageScratchTest, AnInterruptedCommandLeavesNoScratchFolder) {
    for (const StoppedCommand& command : commands()) {
        for (const int signal : {SIGINT, SIGTERM}) {
            reset();
            stop(command, signal);
            EXPECT_EQ(scratch_names_in(home_.temp_folder()), std::vector<std::string>{}) << command.name << " " << signal;
            EXPECT_FALSE(holds_scratch_named(root_ / "skills", ".plumewise-bundle-stage-")) << command.name;
        }
    }
}

TEST_F(PackageScratchTest, TheNextCommandRemovesWhatAKilledOneLeft) {
    for (const StoppedCommand& command : commands()) {
        reset();
        stop(command, SIGKILL);
        ASSERT_TRUE(holds_scratch_named(home_.temp_folder(), command.scratch_prefix)) << command.name;

        const auto next = run_plumewise(home_, {"skill", "add", (home_.home() / "small").string()}, root_);

        // A command may be at work in more than one (a fetch's workspace and its clone).
        const std::string notice = " scratch folder(s) left in " + home_.temp_folder().string() +
                                   " by runs that ended without cleaning up\n";
        EXPECT_TRUE(next.err.starts_with("notice: removed ") && next.err.find(notice) != std::string::npos)
            << command.name << "\n" << next.err;
        EXPECT_EQ(scratch_names_in(home_.temp_folder()), std::vector<std::string>{}) << command.name;
    }
}

}  // namespace
}  // namespace plumewise::e2e
