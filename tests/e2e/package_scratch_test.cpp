// Package commands stopped inside their fetch: Ctrl-C and SIGTERM leave no scratch folder, and
// what a SIGKILL leaves is removed by the next command, which says so; so is a staging folder a
// killed bundle writer left in a skills folder.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "plumewise/foundation/files/unique_fd.hpp"
#include "plumewise/testing/git_repos.hpp"
#include "plumewise/testing/http_server.hpp"
#include "plumewise_run.hpp"
#include "project_files.hpp"
#include "scratch_entries.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;
// A command stopped inside its fetch, and the scratch folder it is at work in then.
struct StoppedCommand {
    const char* name;
    std::vector<std::string> args;
    std::string scratch_prefix;
};

// Answers every GET with the head of an archive and holds its body until the server stops: a
// command downloading from it cannot get past its download.
void hold_downloads(testing::TestHttpServer& server) {
    server.routes().Get(".*", [&server](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(100'000, "application/zip", [&server](std::size_t, std::size_t, httplib::DataSink&) {
            server.pause(std::chrono::hours(1));
            return false;
        });
    });
    server.start();
}

// A project and the sources its commands fetch, each held inside the fetch until the test lets
// go: a ZIP URL and a bundle URL whose server never sends the whole body, and a repository behind
// a git daemon whose clones a git first on PATH holds until the fixture closes its pipe.
class PackageScratchTest : public ::testing::Test {
protected:
    PackageScratchTest() {
        fs::create_directories(root_ / "skills");
        fs::create_directories(home_.temp_folder());
        write_text(root_ / "skill-project.toml", kProjectManifest);
        write_text(home_.home() / "small/SKILL.md", skill_text("small"));
        repos_.create("relief").commit({{"SKILL.md", skill_text("relief")}});
        hold_downloads(plain_);
        hold_downloads(secure_);
        const fs::path held_clones = home_.home() / "held-clones";
        EXPECT_EQ(::mkfifo(held_clones.c_str(), 0600), 0);
        // Kept open for writing: a held clone reads until the last writer closes.
        clone_hold_ = foundation::files::UniqueFd(::open(held_clones.c_str(), O_RDWR | O_CLOEXEC));
        write_text(held_git(), "#!/bin/sh\nfor word in \"$@\"; do\n  if [ \"$word\" = clone ]; then read -r _ < '" +
                                   held_clones.string() + "'; exit 1; fi\ndone\nPATH=${PATH#*:} exec git \"$@\"\n");
        fs::permissions(held_git(), fs::perms::owner_all);
    }

    fs::path held_git() const { return home_.home() / "held-bin/git"; }

    std::vector<StoppedCommand> commands() const {
        return {
            {"skill add <zip URL>", {"skill", "add", plain_.url("/atlas.zip")}, "plumewise-fetch-"},
            {"skill add <git>", {"skill", "add", daemon_.url("relief")}, "plumewise-clone-"},
            {"project install", {"project", "install"}, "plumewise-clone-"},
            {"bundle add", {"bundle", "add", secure_.url("/maps-1.0.0.zip")}, "plumewise-bundle-"},
        };
    }

    // `command` stopped by `signal` once its scratch folder exists; the hold keeps it there. Each
    // stop has a cache of its own, so that nothing one fetched spares the next its fetch.
    void stop(const StoppedCommand& command, int signal) {
        testing::Environment environment = home_.environment();
        environment["PATH"] = held_git().parent_path().string() + ":" + environment["PATH"];
        environment["SSL_CERT_FILE"] = certificate_.cert_file().string();
        environment["PLUMEWISE_CACHE_DIR"] = (home_.home() / ("cache-" + std::to_string(++stops_))).string();
        std::vector<std::string> argv = {plumewise_binary()};
        argv.insert(argv.end(), command.args.begin(), command.args.end());
        testing::BackgroundProgram running(argv, environment, home_.home() / "command.log", false, root_);
        ASSERT_TRUE(entry_appears_within(home_.temp_folder(), command.scratch_prefix, std::chrono::seconds(60)))
            << command.name << "\n" << testing::read_file(home_.home() / "command.log");
        ASSERT_EQ(::kill(running.pid(), signal), 0);
        ASSERT_TRUE(running.ends_within(std::chrono::seconds(30))) << command.name;
        // Ended by the signal, whatever the fetch whose folder the clean-up removed meanwhile did.
        EXPECT_EQ(running.exit_code(), std::nullopt) << command.name << "\n"
                                                     << testing::read_file(home_.home() / "command.log");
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
    testing::GitRepos repos_;
    testing::GitDaemon daemon_{repos_};
    const testing::TestCertificate certificate_;
    testing::TestHttpServer plain_;
    testing::TestHttpServer secure_{certificate_};
    // Closed first, so that the clones it holds end before anything else goes.
    foundation::files::UniqueFd clone_hold_;
    int stops_ = 0;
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

// Staging folders are made and removed under the project's writer lease, one at a time, so the
// ones the next bundle writer finds were left by a killed run; a folder named otherwise is not
// the program's.
TEST_F(PackageScratchTest, TheNextBundleWriterRemovesTheStagingFoldersAKilledOneLeft) {
    const fs::path source = home_.home() / "src-maps";
    write_text(source / "skill-project.toml",
               "[bundle]\nformat = \"plumewise-bundle-v1\"\nid = \"maps\"\nversion = \"1.0.0\"\n\n"
               "[bundle.members.\"globe\"]\noverridable = false\n\n[dependencies]\n"
               "\"globe\" = { origin = { type = \"local\", path = \"skills/globe\" } }\n\n"
               "[tool.plumewise]\nskills_directory = \"skills\"\n");
    write_text(source / "skills/globe/SKILL.md", skill_text("globe"));
    const auto built = run_plumewise(home_, {"bundle", "build"}, source);
    ASSERT_EQ(built.exit_code, 0) << built.err;
    const fs::path skills = root_ / "skills";
    const std::vector<fs::path> left = {skills / ".plumewise-bundle-stage-a1B2c3", skills / ".plumewise-bundle-stage-Zz09_x"};
    for (const fs::path& folder : left) write_text(folder / "skill/SKILL.md", skill_text("globe"));
    const std::string users = ".plumewise-bundle-stage-notes";
    write_text(skills / users / "todo.md", "mine\n");

    const auto added = run_plumewise(home_, {"bundle", "add", (source / "maps-1.0.0.zip").string()}, root_);

    EXPECT_EQ(added.exit_code, 0) << added.err;
    const std::string notice = "notice: removed 2 scratch folder(s) left in " + skills.string() +
                               " by runs that ended without cleaning up\n";
    EXPECT_NE(added.err.find(notice), std::string::npos) << added.err;
    for (const fs::path& folder : left) EXPECT_FALSE(fs::exists(folder)) << folder;
    EXPECT_TRUE(fs::exists(skills / "globe/SKILL.md"));
    EXPECT_EQ(testing::read_file(skills / users / "todo.md"), "mine\n");
}

}  // namespace
}  // namespace plumewise::e2e
