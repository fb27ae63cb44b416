// `skill add`, `project install` and `skill remove` killed with SIGKILL at random moments. After
// each kill the project must be readable and either exactly as before, exactly as a complete run
// leaves it, or marked for recovery with markers that name complete, indexed backups, which the
// next run of the command puts back before it completes the change. Outside a marked state
// nothing temporary may be left, and a re-run from the state before must end in the complete one
// (a copy the content cache was writing when the program died must never be taken for an entry).
// A full disk at the lock save is undone without needing space.
//
// PLUMEWISE_CRASH_LOOP_SECONDS sets how long the loop runs (20 s by default; for a long run, run
// the e2e program directly or give ctest a larger --timeout). The seed is printed, and
// PLUMEWISE_CRASH_LOOP_SEED replays one: the delays follow from it, the scenario from the run.

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "plumewise/testing/git_repos.hpp"
#include "plumewise_run.hpp"
#include "project_state_checks.hpp"
#include "skill_md_text.hpp"
#include "project_files.hpp"

namespace plumewise::e2e {
namespace {

using testing::ProgramResult;
using Clock = std::chrono::steady_clock;

const std::vector<std::string> kLocalSkills = {"alpha", "beta", "gamma", "delta"};
// The notice of the writer that puts back an interrupted change.
const std::string kPutBack = "Put back the state before an interrupted change";

std::uint64_t seed_asked() {
    const char* seed = std::getenv("PLUMEWISE_CRASH_LOOP_SEED");
    return seed != nullptr ? std::strtoull(seed, nullptr, 10) : std::random_device{}();
}

std::chrono::seconds time_asked() {
    const char* seconds = std::getenv("PLUMEWISE_CRASH_LOOP_SECONDS");
    return std::chrono::seconds(seconds != nullptr ? std::max(1, std::atoi(seconds)) : 20);
}

std::string marker_line(const std::string& marker, const std::string& key) {
    std::ifstream in(marker);
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(key + " = ")) return line.substr(key.size() + 3);
    }
    return "";
}

// Waits up to `limit` for `file` to appear (created or renamed into its folder, which exists).
bool appears_within(const fs::path& file, std::chrono::microseconds limit) {
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch < 0) throw std::runtime_error("inotify_init1 failed");
    ::inotify_add_watch(watch, file.parent_path().c_str(), IN_CREATE | IN_MOVED_TO);
    const Clock::time_point deadline = Clock::now() + limit;
    bool seen = fs::exists(file);
    while (!seen && Clock::now() < deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd fd{watch, POLLIN, 0};
        ::poll(&fd, 1, static_cast<int>(std::max<std::int64_t>(1, left.count())));
        char events[4096];
        while (::read(watch, events, sizeof events) > 0) {}
        seen = fs::exists(file);
    }
    ::close(watch);
    return seen;
}

// The backups that the index of a backup folder lists.
std::vector<fs::path> indexed_backups(const fs::path& folder) {
    const nlohmann::json index = nlohmann::json::parse(testing::read_file(folder / "recovery-map.json"));
    std::vector<fs::path> backups;
    for (const nlohmann::json& entry : index) {
        if (entry.at("backup").is_string()) backups.push_back(folder / entry.at("backup").get<std::string>());
    }
    return backups;
}

fs::path lease_marker(const fs::path& project) { return project / ".plumewise" / "recovery-required"; }

std::chrono::microseconds since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
}

// Where `state` departs from `before`, for a failure message.
std::string describe_difference(const ProjectFiles& before, const ProjectFiles& state) {
    std::string text;
    if (before.manifest != state.manifest) text += "the manifest differs; ";
    if (before.lock != state.lock) text += "the lock differs; ";
    for (const auto& [path, content] : state.skills) {
        if (!before.skills.contains(path)) text += "new " + path + "; ";
        else if (before.skills.at(path) != content) text += "changed " + path + "; ";
    }
    for (const auto& [path, content] : before.skills) {
        if (!state.skills.contains(path)) text += "gone " + path + "; ";
    }
    return text;
}

// One command and the state it starts from; `after` is what a complete run leaves.
struct Scenario {
    std::string name;
    fs::path start;  ///< the project as the command finds it
    std::vector<std::string> args;
    ProjectFiles before;
    ProjectFiles after;
    std::chrono::microseconds duration{};  ///< of a complete run
    std::chrono::microseconds leased{};    ///< of its part under the writer lease
};

class CrashLoopTest : public ::testing::Test {
protected:
    CrashLoopTest() : daemon_(std::make_unique<testing::GitDaemon>(repos_)) {}

    fs::path root() const { return home_.home(); }

    static void write(const fs::path& path, const std::string& content) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << content;
    }

    static void copy_project(const fs::path& from, const fs::path& to) {
        fs::remove_all(to);
        fs::create_directories(to);
        fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    }

    ProgramResult run(const std::vector<std::string>& args, const fs::path& project) const {
        return run_plumewise(home_, args, project);
    }

    // A project with four local skills of a few files each under src/, and nothing added yet.
    fs::path make_fresh_project() const {
        const fs::path project = root() / "start" / "fresh";
        write(project / "skill-project.toml", kProjectManifest + "\n[dependencies]\n");
        for (const std::string& id : kLocalSkills) {
            write(project / "src" / id / "SKILL.md", skill_md(id));
            for (int file = 0; file < 8; ++file) {
                write(project / "src" / id / "docs" / ("page-" + std::to_string(file) + ".md"),
                      std::string(4096 + file * 512, static_cast<char>('a' + file)));
            }
        }
        // Never added by a scenario: the writer that must find a blocked project refused.
        write(project / "extra" / "omega" / "SKILL.md", skill_md("omega"));
        fs::create_directories(skills_folder(project));
        fs::create_directories(project / ".plumewise");
        return project;
    }

    // The fresh project with three local skills and one git skill declared and installed; the
    // install warms the content cache that the offline scenario reads.
    fs::path make_installed_project(const fs::path& fresh) const {
        testing::GitRepo& repo = repos_.create("tools");
        repo.commit({{"SKILL.md", skill_md("gitskill", "2.1.0")}, {"notes.md", std::string(20000, 'n')}});
        const fs::path project = root() / "start" / "installed";
        copy_project(fresh, project);
        std::string manifest = kProjectManifest;
        for (const std::string id : {"alpha", "beta", "gamma"}) {
            manifest += "\n[dependencies." + id + "]\norigin = { type = \"local\", path = \"src/" + id + "\" }\n";
        }
        manifest += "\n[dependencies.gitskill]\norigin = { type = \"git\", url = \"" + daemon_->url("tools") + "\" }\n";
        write(project / "skill-project.toml", manifest);
        const ProgramResult installed = run({"project", "install", "--no-reindex"}, project);
        EXPECT_EQ(installed.exit_code, 0) << installed.err;
        return project;
    }

    fs::path make_uninstalled_project(const fs::path& installed) const {
        const fs::path project = root() / "start" / "uninstalled";
        copy_project(installed, project);
        fs::remove_all(skills_folder(project));
        fs::create_directories(skills_folder(project));
        return project;
    }

    // Runs the scenario to completion in a copy of its start, for its after state and duration.
    void complete(Scenario& scenario) const {
        const fs::path project = root() / "complete" / scenario.name;
        copy_project(scenario.start, project);
        scenario.before = read_project_files(project);
        const Clock::time_point started = Clock::now();
        testing::BackgroundProgram program(command(scenario), home_.environment(), root() / "complete.log", false, project);
        ASSERT_TRUE(appears_within(lease_marker(project), std::chrono::seconds(60))) << scenario.name;
        const Clock::time_point leased = Clock::now();
        ASSERT_TRUE(program.ends_within(std::chrono::seconds(60))) << scenario.name;
        scenario.duration = since(started);
        scenario.leased = since(leased);
        ASSERT_TRUE(recovery_markers(project).empty()) << scenario.name << ": " << testing::read_file(root() / "complete.log");
        scenario.after = read_project_files(project);
        ASSERT_NE(scenario.before, scenario.after) << scenario.name;
    }

    static std::vector<std::string> command(const Scenario& scenario) {
        std::vector<std::string> argv = scenario.args;
        argv.insert(argv.begin(), plumewise_binary());
        return argv;
    }

    std::vector<Scenario> scenarios() const {
        const fs::path fresh = make_fresh_project();
        const fs::path installed = make_installed_project(fresh);
        const fs::path uninstalled = make_uninstalled_project(installed);
        std::vector<Scenario> list = {
            {.name = "add", .start = fresh, .args = {"skill", "add", "./src", "--recursive", "--no-reindex"}},
            {.name = "install", .start = uninstalled, .args = {"project", "install", "--offline", "--no-reindex"}},
            {.name = "remove", .start = installed,
             .args = {"skill", "remove", "alpha", "beta", "gitskill", "--force", "--no-reindex"}},
        };
        for (Scenario& scenario : list) {
            complete(scenario);
            std::cout << "crash loop: " << scenario.name << " takes " << scenario.duration.count() << " us, "
                      << scenario.leased.count() << " us of them under the lease" << std::endl;
        }
        return list;
    }

    // The state a kill left: see the top of the file.
    void check_after_kill(const Scenario& scenario, const fs::path& project) const {
        const ProjectFiles state = read_project_files(project);
        EXPECT_EQ(unreadable_files(project), "");
        const std::vector<fs::path> markers = recovery_markers(project);
        if (markers.empty()) {
            EXPECT_TRUE(state == scenario.before || state == scenario.after) << "neither the state before nor after";
            EXPECT_EQ(leftovers(project), std::vector<std::string>{});
            EXPECT_EQ(unreadable_state(project), "");
            if (state == scenario.before) {
                const ProgramResult rerun = run(scenario.args, project);
                EXPECT_EQ(rerun.exit_code, 0) << rerun.err;
                EXPECT_TRUE(read_project_files(project) == scenario.after) << "a re-run did not complete the change";
                EXPECT_FALSE(fs::exists(project / ".plumewise" / "recovery")) << "backups of the killed run were left";
            }
            return;
        }
        check_blocked(scenario, project, markers);
    }

    // Blocked: the markers name complete, indexed backups, and the next run of the command puts
    // them back before it plans, then completes the change, with nothing done by hand.
    void check_blocked(const Scenario& scenario, const fs::path& project, const std::vector<fs::path>& markers) const {
        const fs::path backups = marker_line(markers.front().string(), "recovery");
        ASSERT_FALSE(backups.empty()) << "a marker that names no backups";
        EXPECT_EQ(backups.parent_path(), project / ".plumewise" / "recovery");
        ASSERT_TRUE(fs::is_directory(backups)) << "a marker that names a missing folder: " << backups;
        for (const fs::path& backup : indexed_backups(backups)) EXPECT_TRUE(fs::exists(fs::symlink_status(backup))) << backup;

        const ProgramResult next = run(scenario.args, project);
        EXPECT_EQ(next.exit_code, 0) << next.err;
        EXPECT_NE(next.err.find(kPutBack), std::string::npos) << next.err;
        const ProjectFiles state = read_project_files(project);
        EXPECT_TRUE(state == scenario.after) << "not completed: " << describe_difference(scenario.after, state);
        expect_clean(project);
    }

    // Nothing of an interrupted change is left: no marker, no backup, no temporary file.
    static void expect_clean(const fs::path& project) {
        EXPECT_EQ(recovery_markers(project), std::vector<fs::path>{});
        EXPECT_FALSE(fs::exists(project / ".plumewise" / "recovery"));
        EXPECT_EQ(leftovers(project), std::vector<std::string>{});
    }

    testing::ScratchHome home_;
    mutable testing::GitRepos repos_;
    std::unique_ptr<testing::GitDaemon> daemon_;
};

TEST_F(CrashLoopTest, AKilledWriterLeavesTheStateBeforeTheStateAfterOrABlockedRecoverableOne) {
    const std::uint64_t seed = seed_asked();
    const std::chrono::seconds budget = time_asked();
    std::cout << "crash loop: seed " << seed << " for " << budget.count() << " s (replay with PLUMEWISE_CRASH_LOOP_SEED="
              << seed << ")" << std::endl;
    const std::vector<Scenario> list = scenarios();
    ASSERT_FALSE(::testing::Test::HasFailure());

    std::mt19937_64 random(seed);
    const Clock::time_point deadline = Clock::now() + budget;
    int blocked = 0, killed = 0;
    for (std::size_t run_index = 0; Clock::now() < deadline || run_index < list.size(); ++run_index) {
        const Scenario& scenario = list[run_index % list.size()];
        // Every other run is timed from the moment the lease is taken, where a change is made;
        // each up to a fifth past its end, so that some runs end by themselves.
        const bool from_lease = random() % 2 == 0;
        const std::chrono::microseconds span = from_lease ? scenario.leased : scenario.duration;
        std::uniform_int_distribution<std::int64_t> delays(0, span.count() * 6 / 5);
        const std::chrono::microseconds delay(delays(random));
        SCOPED_TRACE("seed " + std::to_string(seed) + ", run " + std::to_string(run_index) + " (" + scenario.name +
                     "), killed " + std::to_string(delay.count()) + " us after " + (from_lease ? "the lease" : "start"));

        const fs::path project = root() / "runs" / std::to_string(run_index);
        copy_project(scenario.start, project);
        testing::BackgroundProgram program(command(scenario), home_.environment(), root() / "runs.log", false, project);
        if (from_lease) appears_within(lease_marker(project), std::chrono::seconds(60));
        if (!program.ends_within(delay)) {
            program.kill_group();
            ++killed;
        }
        blocked += recovery_markers(project).empty() ? 0 : 1;
        check_after_kill(scenario, project);
        if (::testing::Test::HasFailure()) return;
        fs::remove_all(project);
    }
    std::cout << "crash loop: " << killed << " runs killed, " << blocked << " left blocked" << std::endl;
}

// The disk fills up as skills.lock is saved and stays full: the undo renames the backups back,
// needing no space, and the new skills are gone again.
TEST_F(CrashLoopTest, AFullDiskAtTheLockSaveIsUndoneWithoutNeedingSpace) {
    const fs::path project = root() / "full";
    copy_project(make_fresh_project(), project);
    const ProjectFiles before = read_project_files(project);
    testing::Environment environment = home_.environment();
    environment["PLUMEWISE_TEST_FULL_DISK_AT"] = "skills.lock";

    const ProgramResult full = testing::run_program(
        {.argv = command({.name = "add", .args = {"skill", "add", "./src", "--recursive", "--no-reindex"}}),
         .env = environment,
         .cwd = project});

    EXPECT_NE(full.exit_code, 0);
    EXPECT_NE(full.err.find("No space left on device"), std::string::npos) << full.err;
    EXPECT_EQ(full.err.find("recovery failed"), std::string::npos) << full.err;
    EXPECT_TRUE(read_project_files(project) == before) << describe_difference(before, read_project_files(project));
    EXPECT_EQ(read_project_files(project).skills, (std::map<std::string, std::string>{})) << "a new skill folder was left";
    EXPECT_EQ(recovery_markers(project), std::vector<fs::path>{});
    EXPECT_FALSE(fs::exists(project / ".plumewise" / "recovery"));
    EXPECT_EQ(leftovers(project), std::vector<std::string>{});
}

}  // namespace
}  // namespace plumewise::e2e
