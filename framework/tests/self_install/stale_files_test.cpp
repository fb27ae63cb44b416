/*
 * Checks which leftovers in a bin directory count as stale, by creating files and folders there
 * and comparing the paths that come back. Most names end in a process id, so the fixture supplies
 * one of a process that has ended and one of the running test. The tests cover the full listing,
 * the narrower removal of staging, and the bare name check for replaced binaries.
 */
#include "plumewise/framework/self_install/stale_files.hpp"

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "plumewise/testing/forked_child.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::framework::self_install {
namespace {

namespace fs = std::filesystem;
using foundation::platform::Platform;
using ::testing::ElementsAre;

// Waiting for the child is essential: until it is reaped, an exited process still occupies its id
// and would look alive.
std::string ended_pid() {
    const pid_t pid = testing::fork_child([] { return 0; });
    testing::wait_for(pid);
    return std::to_string(pid);
}

class StaleFilesTest : public ::testing::Test {
protected:
    fs::path file(const std::string& name, const std::string& content = "") const { return dir_.write(name, content); }
    // The folder is never empty, so deleting it takes a recursive remove. The path returned is the
    // top folder, not the file inside.
    fs::path folder(const std::string& name) const {
        fs::create_directories(dir_.path() / name / "sub");
        std::ofstream(dir_.path() / name / "sub/data.txt") << "data";
        return dir_.path() / name;
    }
    std::vector<fs::path> stale(Platform platform = Platform::Linux) const {
        return find_stale_files(dir_.path(), "plumewise", platform);
    }

    testing::ScratchDir dir_;
    const std::string dead_ = ended_pid();
    const std::string live_ = std::to_string(::getpid());
};

TEST_F(StaleFilesTest, OnlyTheProgramsOwnNamesOfOwnersThatAreGone) {
    // Listed in byte order of the names ('-' sorts before '.'), and the vectors are compared
    // element by element, so the order of the result is checked too.
    const std::vector<fs::path> expected = {
        file(".plumewise-install." + dead_),
        folder(".plumewise-update." + dead_),
        file(".plumewise.lock", dead_ + "\n"),
        file(".plumewise.tmp-" + dead_),
        file(".plumewise.tmp-rollback-" + dead_),
        file(".plumewise.write-probe-" + dead_),
        file("plumewise.old"),
        file("plumewise.old.3"),
    };
    // Alike, but the user's, a running update's, or not a file the program writes.
    file("plumewise");
    file("plumewise.old-notes.txt");
    folder("plumewise.old-backup");
    // Has the right name for a numbered aside file but is a folder, so it is not reported.
    folder("plumewise.old.4");
    file("plumewise.old.12x");
    file("plumewise.old.");
    folder(".plumewise-update." + live_);
    // "ab12" is not a decimal process id, so no owner can be shown to be gone.
    folder(".plumewise-update.ab12");
    // A folder under a name that is stale only as a file. It takes a second ended id because the
    // name with dead_ is already a file above.
    folder(".plumewise.tmp-" + ended_pid());
    file(".plumewise.tmp-" + live_);
    file(".plumewise.lock2");
    file(".plumewise-update." + dead_ + "-x");
    // The link's name fits and its target exists, yet a symbolic link is left out.
    fs::create_symlink(dir_.path() / "plumewise", dir_.path() / "plumewise.old.7");
    EXPECT_EQ(stale(), expected);
}

TEST_F(StaleFilesTest, ALockIsStaleOnlyOnceAbandoned) {
    file(".plumewise.lock", live_ + "\n");
    EXPECT_THAT(stale(), ElementsAre());
    file(".plumewise.lock", "being written");
    EXPECT_THAT(stale(), ElementsAre()) << "a young lock without an id may be just made";
}

TEST_F(StaleFilesTest, WindowsNamesCarryTheExtension) {
    // On Windows ".exe" sits between the program name and the suffix, so the two names without it,
    // created below, must not be reported.
    const std::vector<fs::path> expected = {file(".plumewise.exe.tmp-" + dead_), file("plumewise.exe.old"),
                                            file("plumewise.exe.old.2")};
    file(".plumewise.tmp-" + dead_);
    file("plumewise.old");
    EXPECT_EQ(stale(Platform::Windows), expected);
    // A directory that does not exist gives an empty list, not an exception.
    EXPECT_THAT(find_stale_files(dir_.path() / "missing", "plumewise", Platform::Linux), ElementsAre());
}

TEST_F(StaleFilesTest, TheUpdateLockHolderRemovesOnlyStaging) {
    const fs::path staging = folder(".plumewise-update." + dead_);
    const fs::path part = file(".plumewise.tmp-" + dead_);
    const fs::path running = folder(".plumewise-update." + live_);
    const fs::path aside = file("plumewise.old");
    const fs::path lock = file(".plumewise.lock", dead_ + "\n");
    // The aside binary and the dead process's lock are stale for find_stale_files, yet this call
    // must leave them; it returns just the paths it removed.
    EXPECT_THAT(remove_abandoned_staging(dir_.path(), "plumewise", Platform::Linux), ElementsAre(staging, part));
    EXPECT_FALSE(fs::exists(staging));
    EXPECT_FALSE(fs::exists(part));
    for (const fs::path& kept : {running, aside, lock}) EXPECT_TRUE(fs::exists(kept)) << kept;
}

// After ".old" comes either nothing or a dot with digits alone: "plumewise.old.123" passes, while
// "plumewise.old." and "plumewise.old.1a" do not.
TEST(ReplacedBinaryName, IsExactlyTheAsideNames) {
    for (const char* name : {"plumewise.old", "plumewise.old.1", "plumewise.old.123"}) {
        EXPECT_TRUE(is_replaced_binary_name(name, "plumewise")) << name;
    }
    for (const char* name : {"plumewise", "plumewise.old.", "plumewise.old.1a", "plumewise.old-notes.txt", "plumewise.older",
                             "xplumewise.old"}) {
        EXPECT_FALSE(is_replaced_binary_name(name, "plumewise")) << name;
    }
}

}  // namespace
}  // namespace plumewise::framework::self_install
