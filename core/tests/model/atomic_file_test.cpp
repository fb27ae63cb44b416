/*
 * Checks that write_file_atomic replaces a file completely or leaves things as they were.
 * Successful writes are verified by reading the target back, and failed ones by finding the old
 * content untouched. Most tests also list the folder through names_in, because a temporary file
 * left behind would not show in the content. A failure is expected to surface as
 * std::system_error.
 */
#include "plumewise/core/model/atomic_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;
using testing::read_file;

// Lists one level only and includes names that start with a dot, so a leftover temporary file
// shows up whatever it is called.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

TEST(WriteFileAtomic, CreatesMissingFoldersAndReplacesContentWithoutLeftovers) {
    ScratchDir dir;
    const fs::path target = dir.path() / "a" / "b" / "state.toml";

    write_file_atomic(target, "first\n");
    EXPECT_EQ(read_file(target), "first\n");
    // The length is given because the constructor from a bare literal would stop at the nul: 6
    // bytes of second, 1 nul and 8 bytes of with nul make 15.
    write_file_atomic(target, std::string("second\0with nul", 15));
    EXPECT_EQ(read_file(target), std::string("second\0with nul", 15));
    write_file_atomic(target, "");
    EXPECT_EQ(read_file(target), "");

    EXPECT_EQ(names_in(target.parent_path()), std::set<std::string>{"state.toml"});
}

TEST(WriteFileAtomic, BareFileNameGoesToTheCurrentFolder) {
    ScratchDir dir;
    // The current folder belongs to the whole process, so it is put back before the checks and
    // before the scratch folder goes away.
    const fs::path previous = fs::current_path();
    fs::current_path(dir.path());
    write_file_atomic("bare.txt", "here");
    fs::current_path(previous);

    EXPECT_EQ(read_file(dir.path() / "bare.txt"), "here");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"bare.txt"});
}

TEST(WriteFileAtomic, RefusedRenameLeavesTargetUnchangedAndNoTemporaryFile) {
    ScratchDir dir;
    // rename(2) refuses to put a file over a folder that holds something.
    const fs::path target = dir.write("target/inside.txt", "kept").parent_path();

    try {
        write_file_atomic(target, "new content");
        FAIL() << "the rename over a folder succeeded";
    } catch (const std::system_error& error) {
        // The code of the refused rename must reach the caller unchanged, not that of some later
        // cleanup step.
        EXPECT_EQ(error.code(), std::error_code(EISDIR, std::system_category()));
    }

    EXPECT_EQ(read_file(target / "inside.txt"), "kept");
    // Looks beside the target, in the folder that would hold an abandoned temporary file.
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"target"});
}

TEST(WriteFileAtomic, ParentThatIsAFileFailsWithoutWriting) {
    ScratchDir dir;
    // A regular file stands where the parent folder would have to be, so the folder cannot be
    // created. std::filesystem errors derive from std::system_error and satisfy the check too.
    const fs::path blocker = dir.write("blocker", "a file");

    EXPECT_THROW(write_file_atomic(blocker / "state.toml", "x"), std::system_error);
    EXPECT_EQ(read_file(blocker), "a file");
}

TEST(WriteFileAtomic, KeepsThePermissionBitsOfAnExistingTarget) {
    ScratchDir dir;
    const fs::path target = dir.write("secret.toml", "old");
    // A rename puts a new file in place of the old one, along with that file's own mode. Unless
    // the bits are carried over, a file readable by its owner alone could become readable by
    // others after a write.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);

    write_file_atomic(target, "new");

    EXPECT_EQ(read_file(target), "new");
    EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
}  // namespace plumewise::core
