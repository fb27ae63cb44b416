#include <sys/types.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "plumewise/foundation/files/process_owner.hpp"
#include "plumewise/foundation/files/temp_folder.hpp"
#include "plumewise/testing/forked_child.hpp"
#include "plumewise/testing/fresh_process.hpp"
#include "plumewise/testing/scoped_env.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::foundation::files {
namespace {

namespace fs = std::filesystem;
using ::testing::UnorderedElementsAre;

constexpr std::array<std::string_view, 2> kPrefixes = {"run-", "run-sessions-"};

pid_t ended_pid() {
    const pid_t pid = testing::fork_child([] { return 0; });
    testing::wait_for(pid);
    return pid;
}

std::string ended_owner_tag() { return std::to_string(ended_pid()) + "-1"; }

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    return names;
}

TEST(ProcessOwner, TagsCarryTheIdAndStartTimeAndReadBack) {
    const ProcessOwner self = ProcessOwner::self();
    EXPECT_EQ(self.pid, ::getpid());
    EXPECT_NE(self.started, 0u) << "Linux reports a start time";
    EXPECT_TRUE(self.running());
    EXPECT_EQ(ProcessOwner::read_tag(self.tag() + "-abcdef"), (std::pair{self, self.tag().size()}));
    EXPECT_EQ(ProcessOwner::read_tag("42"), (std::pair{ProcessOwner{42, 0}, std::size_t{2}}));
    EXPECT_EQ(ProcessOwner::read_tag("42-x"), (std::pair{ProcessOwner{42, 0}, std::size_t{2}}));
    // The PID namespace and boot count only whole; an earlier name's random part is its own.
    EXPECT_NE(self.pid_namespace, 0u) << "Linux names the PID namespace";
    EXPECT_EQ(self.tag(), std::to_string(self.pid) + "-" + std::to_string(self.started) + "-n" +
                              std::to_string(self.pid_namespace) + "-b" + self.boot);
    EXPECT_EQ(ProcessOwner::read_tag("42-7-n9-b0123abcd-x"),
              (std::pair{ProcessOwner{42, 7, 9, "0123abcd"}, std::size_t{17}}));
    for (const char* partial : {"42-7-n123456", "42-7-n9-b0123abc", "42-7-n9-b0123ABCD", "42-7-n0-b0123abcd", "42-7-nb"}) {
        EXPECT_EQ(ProcessOwner::read_tag(partial), (std::pair{ProcessOwner{42, 7}, std::size_t{4}})) << partial;
    }
    for (const char* not_a_tag : {"", "x42", "-42", "0", "99999999999999999999"}) {
        EXPECT_EQ(ProcessOwner::read_tag(not_a_tag), std::nullopt) << not_a_tag;
    }
}

TEST(ProcessOwner, AnEndedProcessOrAReusedIdIsNotRunning) {
    EXPECT_FALSE((ProcessOwner{ended_pid(), 0}.running()));
    // The same id with another start time is a later process that got the id.
    EXPECT_FALSE((ProcessOwner{::getpid(), ProcessOwner::self().started + 1}.running()));
    EXPECT_TRUE((ProcessOwner{::getpid(), 0}.running()));
    // A child that ended but was not reaped yet is a zombie: it runs nothing.
    const pid_t zombie = testing::fork_child([] { return 0; });
    while (fs::exists("/proc/" + std::to_string(zombie) + "/stat") &&
           testing::read_file("/proc/" + std::to_string(zombie) + "/stat").find(") Z") == std::string::npos) {
    }
    EXPECT_FALSE((ProcessOwner{zombie, 0}.running()));
    testing::wait_for(zombie);
}

// An id of another PID namespace or boot names no process here, whatever runs under it here:
// only its own side can tell whether it still runs.
TEST(ProcessOwner, AnIdOfAnotherPidNamespaceOrBootCountsAsRunning) {
    const ProcessOwner self = ProcessOwner::self();
    const pid_t ended = ended_pid();
    EXPECT_FALSE((ProcessOwner{ended, 1, self.pid_namespace, self.boot}.running()));
    EXPECT_TRUE((ProcessOwner{ended, 1, self.pid_namespace + 1, self.boot}.running()));
    EXPECT_TRUE((ProcessOwner{ended, 1, self.pid_namespace, self.boot == "00000000" ? "11111111" : "00000000"}.running()));
}

class OwnedTempFolderTest : public ::testing::Test {
protected:
    fs::path plant(const std::string& name) const {
        fs::create_directory(temp_.path() / name);
        return temp_.path() / name;
    }

    testing::ScratchDir temp_;
    testing::ScopedEnv tmpdir_{"TMPDIR", temp_.path().string()};
};

TEST_F(OwnedTempFolderTest, NamesTheFolderForThisProcess) {
    std::error_code error;
    const fs::path folder = create_owned_temp_folder("run-", error);
    ASSERT_FALSE(error) << error.message();
    EXPECT_EQ(folder.parent_path(), temp_.path());
    const std::string name = folder.filename().string();
    EXPECT_THAT(name, ::testing::StartsWith("run-" + ProcessOwner::self().tag() + "-"));
    EXPECT_EQ(name.size(), ("run-" + ProcessOwner::self().tag() + "-").size() + 6);
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(OwnedTempFolderTest, RemovesOnlyTheFoldersOfOwnersThatAreGone) {
    const std::string dead = std::to_string(ended_pid()) + "-12345";
    const std::string reused = std::to_string(::getpid()) + "-" + std::to_string(ProcessOwner::self().started + 1);
    const std::string live = ProcessOwner::self().tag();
    for (const std::string& name : {"run-" + dead + "-abc123", "run-sessions-" + dead + "-XyZ789", "run-" + reused + "-q1w2e3",
                                    "run-" + live + "-keep01", "other-" + dead + "-abc123", "run-" + dead + "-short",
                                    "run-" + dead + "-toolong1", "run-" + dead, std::string("run-notapid-abc123")}) {
        plant(name);
    }
    const fs::path target = plant("link-target");
    fs::create_directory_symlink(target, temp_.path() / ("run-" + dead + "-link01"));
    std::ofstream(temp_.path() / ("run-" + dead + "-file01")) << "a file";
    fs::create_directories(temp_.path() / ("run-" + dead + "-abc123") / "deep");

    EXPECT_EQ(remove_orphaned_temp_folders(kPrefixes), 3u);
    EXPECT_THAT(names_in(temp_.path()),
                UnorderedElementsAre("run-" + live + "-keep01", "other-" + dead + "-abc123", "run-" + dead + "-short",
                                     "run-" + dead + "-toolong1", "run-" + dead, "run-notapid-abc123",
                                     "run-" + dead + "-link01", "run-" + dead + "-file01", "link-target"));
    EXPECT_EQ(remove_orphaned_temp_folders(kPrefixes), 0u);
}

TEST_F(OwnedTempFolderTest, AFolderTheCallerWantsKeptStays) {
    const fs::path kept = plant("run-" + ended_owner_tag() + "-keep01");
    const fs::path gone = plant("run-" + ended_owner_tag() + "-gone01");
    std::vector<fs::path> asked;
    EXPECT_EQ(remove_orphaned_temp_folders(kPrefixes, {}, [&](const fs::path& folder) {
                  asked.push_back(folder);
                  return folder != kept;
              }),
              1u);
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_EQ(asked.size(), 2u);
}

TEST_F(OwnedTempFolderTest, RemovesItsOwnForARunThatEndsOnASignal) {
    std::error_code error;
    const fs::path mine = create_owned_temp_folder("run-sessions-", error);
    ASSERT_FALSE(error);
    const fs::path other = plant("run-" + std::to_string(ended_pid()) + "-77-abcdef");
    EXPECT_EQ(remove_own_temp_folders(kPrefixes), 1u);
    EXPECT_FALSE(fs::exists(mine));
    EXPECT_TRUE(fs::exists(other));
}

// The program ends without destroying what it holds: the folders whose owners did not remove
// them go at its end, and a folder its owner let go is left to whoever has it now.
TEST_F(OwnedTempFolderTest, FoldersLeftAtTheEndGoThenAndForgottenOnesStay) {
    // The end of the program comes once: no folder is made after it in this process.
    if (testing::ran_in_fresh_process()) return;
    const fs::path left = plant("left");
    std::ofstream(left / "sources.toml") << "a file inside";
    const fs::path handed_on = plant("handed-on");
    remove_at_end_if_left(left);
    remove_at_end_if_left(handed_on);
    forget_at_end(handed_on);

    remove_folders_left_at_end();
    EXPECT_FALSE(fs::exists(left));
    EXPECT_TRUE(fs::exists(handed_on));

    // The list is empty afterwards: a folder made again under the same name is not removed.
    fs::create_directory(left);
    remove_folders_left_at_end();
    EXPECT_TRUE(fs::exists(left));

    // A folder made to be removed at the end is refused once the end came, so that one made
    // while the program ends on a signal cannot outlive it.
    std::error_code error;
    EXPECT_EQ(create_owned_temp_folder_removed_at_end("run-sessions-", error), fs::path());
    EXPECT_EQ(error, std::errc::operation_canceled);
}

// Threads that make folders side by side while the program ends: every folder made is removed by
// the end, whichever comes first, and none is made after it.
TEST_F(OwnedTempFolderTest, FoldersMadeWhileTheProgramEndsGoWithIt) {
    if (testing::ran_in_fresh_process()) return;
    constexpr int kMakers = 8;
    constexpr int kMadeBeforeTheEnd = 64;
    std::atomic<int> made{0};
    std::array<std::error_code, kMakers> last_errors;
    std::vector<std::thread> makers;
    for (int maker = 0; maker < kMakers; ++maker) {
        makers.emplace_back([&, maker] {
            for (int i = 0;; ++i) {
                std::error_code error;
                const fs::path folder = temp_.path() / ("made-" + std::to_string(maker) + "-" + std::to_string(i));
                if (!create_folder_removed_at_end(folder, error)) {
                    last_errors[maker] = error;
                    return;
                }
                ++made;
            }
        });
    }
    while (made.load() < kMadeBeforeTheEnd) std::this_thread::yield();
    remove_folders_left_at_end();
    for (std::thread& maker : makers) maker.join();

    EXPECT_TRUE(fs::is_empty(temp_.path()));
    for (const std::error_code& error : last_errors) EXPECT_EQ(error, std::errc::operation_canceled);
}

}  // namespace
}  // namespace plumewise::foundation::files
