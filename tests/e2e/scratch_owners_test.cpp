// Whose scratch folders and agents a sweep takes, as a user meets it when runs share a temporary
// folder: a run in a PID namespace of its own (a container or sandbox of the same account) or on
// another machine has ids this program cannot look up, so what it holds stays; what a run that is
// gone left here still goes, whatever form its names have.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "eval_project.hpp"
#include "plumewise/foundation/files/process_owner.hpp"
#include "plumewise/foundation/files/unique_fd.hpp"
#include "plumewise/testing/forked_child.hpp"
#include "plumewise/testing/http_server.hpp"
#include "plumewise/testing/python_zip.hpp"
#include "project_files.hpp"
#include "scratch_entries.hpp"
#include "skill_md_text.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;
using foundation::files::ProcessOwner;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::read_file;

/// A held download: every GET waits until `release`, then answers with a ZIP of one skill.
class HeldArchive {
public:
    explicit HeldArchive(const fs::path& scratch) {
        testing::write_zip_of_files(scratch / "atlas.zip", {{"atlas/SKILL.md", skill_md("atlas")}});
        archive_ = read_file(scratch / "atlas.zip");
        server_.routes().Get(".*", [this](const httplib::Request&, httplib::Response& response) {
            std::unique_lock lock(mutex_);
            released_changed_.wait(lock, [this] { return released_; });
            response.set_content(archive_, "application/zip");
        });
        server_.start();
    }
    ~HeldArchive() { release(); }

    std::string url() const { return server_.url("/atlas.zip"); }
    void release() {
        const std::lock_guard lock(mutex_);
        released_ = true;
        released_changed_.notify_all();
    }

private:
    std::string archive_;
    std::mutex mutex_;
    std::condition_variable released_changed_;
    bool released_ = false;
    testing::TestHttpServer server_;  // last: it stops once what its handler waits on is released
};

class ScratchOwners : public ::testing::Test {
protected:
    ScratchOwners() {
        fs::create_directories(tmp());
        project_.write("SKILL.md", skill_md("deploy"));
        project_.suite("c1,x,false,\n");
        // Projects of their own for the package commands, each with its own lease.
        write_text(home() / "add-project/skill-project.toml", kProjectManifest);
        write_text(home() / "host-project/skill-project.toml", kProjectManifest);
        write_text(home() / "small/SKILL.md", skill_md("small"));
        write_text(home() / "host-scenarios/claude", "stdin all\n" + kClaudeSuccess);
    }

    fs::path home() const { return project_.home().home(); }
    fs::path tmp() const { return project_.home().temp_folder(); }
    testing::Environment env() const { return project_.environment(); }

    /// The sweeps of a run outside the namespace, as the user's next commands start them: an eval
    /// run whose agent ends at once, then a package command.
    std::vector<testing::ProgramResult> sweep_from_here() const {
        testing::Environment host = env();
        host["FAKE_AGENT_SCENARIO"] = (home() / "host-scenarios").string();
        std::vector<testing::ProgramResult> results;
        results.push_back(project_.run({"eval", "run", "--agent", "claude", "--output-dir", "host"}, host));
        results.push_back(testing::run_program({.argv = {plumewise_binary(), "skill", "add", (home() / "small").string()},
                                                .env = env(),
                                                .cwd = home() / "host-project"}));
        fs::remove_all(home() / "host-project/skills");
        return results;
    }

    EvalProject project_;
};

/// How a test makes a PID namespace for a child of its own account.
struct NamespaceForm {
    const char* name;
    std::vector<std::string> unshare;
};

class ARunInAnotherPidNamespace : public ScratchOwners, public ::testing::WithParamInterface<NamespaceForm> {};

TEST_P(ARunInAnotherPidNamespace, KeepsItsScratchItsDownloadAndItsAgentThroughSweepsFromHere) {
    std::vector<std::string> probe = GetParam().unshare;
    probe.push_back("true");
    if (testing::run_program({.argv = probe}).exit_code != 0) {
        GTEST_SKIP() << "this system does not let the test make a PID namespace with " << GetParam().name;
    }
    // The namespaced run's agent says it is at work, then waits until the test lets it finish.
    const fs::path at_work = home() / "agent-at-work";
    const fs::path go_on = home() / "go-on";
    ASSERT_EQ(::mkfifo(go_on.c_str(), 0600), 0);
    project_.agents().scenario("claude", "stdin all\nsh echo yes > " + at_work.string() + " && read -r _ < " +
                                             go_on.string() + "\n" + kClaudeSuccess);
    HeldArchive archive(home());
    const std::string script =
        "(cd \"$3\" && \"$1\" skill add \"$2\" > add.log 2>&1; echo $? > add.rc) &"
        "\"$1\" eval run --agent claude --output-dir out > run.log 2>&1; echo $? > run.rc; wait";
    std::vector<std::string> argv = GetParam().unshare;
    argv.insert(argv.end(), {"sh", "-c", script, "sh", plumewise_binary(), archive.url(), (home() / "add-project").string()});
    testing::BackgroundProgram namespaced(argv, env(), home() / "namespaced.log", false, project_.root());
    text_once_written(at_work, home() / "namespaced.log");
    ASSERT_TRUE(entry_appears_within(tmp(), "plumewise-fetch-", std::chrono::seconds(60))) << read_file(home() / "namespaced.log");
    ASSERT_TRUE(holds_scratch_named(tmp(), "plumewise-eval-"));

    for (const testing::ProgramResult& sweep : sweep_from_here()) {
        EXPECT_EQ(sweep.exit_code, 0) << sweep.err;
        EXPECT_THAT(sweep.err, Not(HasSubstr("notice: ended"))) << sweep.err;
        EXPECT_THAT(sweep.err, Not(HasSubstr("notice: removed"))) << sweep.err;
    }
    EXPECT_TRUE(holds_scratch_named(tmp(), "plumewise-fetch-"));
    EXPECT_TRUE(holds_scratch_named(tmp(), "plumewise-eval-"));

    archive.release();
    const foundation::files::UniqueFd writer(::open(go_on.c_str(), O_WRONLY | O_CLOEXEC));
    ASSERT_EQ(::write(writer.get(), "\n", 1), 1);
    ASSERT_TRUE(namespaced.ends_within(std::chrono::seconds(120))) << read_file(home() / "namespaced.log");
    EXPECT_EQ(read_file(project_.root() / "run.rc"), "0\n") << read_file(project_.root() / "run.log");
    EXPECT_EQ(read_file(home() / "add-project/add.rc"), "0\n") << read_file(home() / "add-project/add.log");
    EXPECT_TRUE(fs::exists(home() / "add-project/skills/atlas/SKILL.md"));
    EXPECT_EQ(scratch_names_in(tmp()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Forms, ARunInAnotherPidNamespace,
                         ::testing::Values(NamespaceForm{"unshare --pid", {"unshare", "--pid", "--fork", "--mount-proc"}},
                                           NamespaceForm{"unshare -Ur --pid",
                                                         {"unshare", "-Ur", "--pid", "--fork", "--mount-proc"}}),
                         [](const ::testing::TestParamInfo<NamespaceForm>& form) {
                             return form.index == 0 ? std::string("SameUser") : std::string("MappedUser");
                         });

/// A process id that no longer names a process.
pid_t ended_pid() {
    const pid_t pid = testing::fork_child([] { return 0; });
    testing::wait_for(pid);
    return pid;
}

// Each row is one owner: its scratch folders (an agent run's and a download's) and an agent
// whose job marker names it. A sweep from here takes what an owner it can tell is gone left, and
// leaves what it cannot tell.
TEST_F(ScratchOwners, ASweepTakesWhatAGoneOwnerLeftAndLeavesWhatItCannotTell) {
    const ProcessOwner self = ProcessOwner::self();
    ASSERT_NE(self.pid_namespace, 0u) << "this system names no PID namespace";
    const auto owner = [&](pid_t pid, std::uint64_t started, std::uint64_t pid_namespace, const std::string& boot) {
        return ProcessOwner{pid, started, pid_namespace, boot}.tag();
    };
    const std::string other_boot = self.boot == "00000000" ? "11111111" : "00000000";
    struct Row {
        const char* name;
        std::string tag;
        std::string marker;
        bool swept;
    };
    const pid_t ended = ended_pid();
    const std::string dead = owner(ended, 1, self.pid_namespace, self.boot);
    const std::string reused = owner(::getpid(), self.started + 1, self.pid_namespace, self.boot);
    const std::string elsewhere = owner(::getpid(), self.started, self.pid_namespace + 1, self.boot);
    const std::string other_machine = owner(::getpid(), self.started, self.pid_namespace, other_boot);
    const std::string earlier = std::to_string(ended) + "-1";
    const std::vector<Row> rows = {
        {"a gone owner", dead, dead + ":1-00000000000000ab", true},
        {"an id reused by a live process", reused, reused + ":1-00000000000000ab", true},
        {"a gone owner, named as before", earlier, std::to_string(ended) + "-1-00000000000000ab", true},
        {"an owner in another PID namespace", elsewhere, elsewhere + ":1-00000000000000ab", false},
        {"an owner on another boot or machine", other_machine, other_machine + ":1-00000000000000ab", false},
        {"this live owner", self.tag(), self.tag() + ":1-00000000000000ab", false},
    };
    struct Planted {
        std::vector<fs::path> folders;
        std::unique_ptr<testing::BackgroundProgram> agent;
    };
    std::vector<Planted> planted;
    for (const Row& row : rows) {
        Planted held;
        for (const std::string prefix : {"plumewise-eval-", "plumewise-fetch-"}) {
            held.folders.push_back(tmp() / (prefix + row.tag + "-a1B2c3"));
            write_text(held.folders.back() / "sub/file.txt", "x");
        }
        testing::Environment marked = env();
        marked["PLUMEWISE_JOB"] = row.marker;
        held.agent = std::make_unique<testing::BackgroundProgram>(std::vector<std::string>{"sleep", "600"}, marked,
                                                                  home() / "agent.log");
        planted.push_back(std::move(held));
    }

    const std::vector<testing::ProgramResult> sweeps = sweep_from_here();
    EXPECT_THAT(sweeps.at(0).err, ::testing::StartsWith("notice: ended 3 process(es) left running by runs that ended "
                                                        "without cleaning up\nnotice: removed 3 scratch folder(s) left in " +
                                                        tmp().string()))
        << sweeps.at(0).err;
    EXPECT_THAT(sweeps.at(1).err, HasSubstr("notice: removed 3 scratch folder(s) left in " + tmp().string()))
        << sweeps.at(1).err;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        for (const fs::path& folder : planted[i].folders) EXPECT_EQ(fs::exists(folder), !rows[i].swept) << folder;
        const ProcessOwner agent{planted[i].agent->pid(), 0};
        if (rows[i].swept) {
            EXPECT_TRUE(testing::process_ends_soon(agent.pid));
        } else {
            EXPECT_TRUE(agent.running());
        }
        // What this test planted to be kept; anything else left there is the commands' own.
        for (const fs::path& folder : planted[i].folders) fs::remove_all(folder);
    }
}

}  // namespace
}  // namespace plumewise::e2e
