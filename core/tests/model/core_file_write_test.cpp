/*
 * Checks that writing a file swaps in the whole new content or fails with the old content still in
 * place. Each test builds its own scratch folder, calls the writer, then reads the file back and,
 * where a leftover could show, lists the folder around it. The plain writer is covered first, with
 * missing parents, failures and permission bits. The link-keeping form follows, which must write
 * to the end of a link chain and leave the links as links.
 */
#include "plumewise/core/model/core_file_write.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::model {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;
using testing::read_file;

// Looks one level deep and includes names that start with a dot, so a forgotten temporary file
// shows up whatever it is called. The set makes the comparison independent of the order in which
// the file system lists entries.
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
    // The explicit length of 15 (6 + 1 + 8) keeps the NUL and what follows it; built from the
    // literal alone, the string would end after "second".
    write_file_atomic(target, std::string("second\0with nul", 15));
    EXPECT_EQ(read_file(target), std::string("second\0with nul", 15));
    write_file_atomic(target, "");
    EXPECT_EQ(read_file(target), "");

    EXPECT_EQ(names_in(target.parent_path()), std::set<std::string>{"state.toml"});
}

TEST(WriteFileAtomic, BareFileNameGoesToTheCurrentFolder) {
    ScratchDir dir;
    const fs::path previous = fs::current_path();
    // A bare name has an empty parent path, so this covers the case with no folder to create. The
    // current folder belongs to the whole process, hence it is put back before the checks; later
    // tests would otherwise start inside a scratch folder.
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
        // Compares value and category exactly, so the error must carry the raw errno of the
        // refused rename and not a translated code.
        EXPECT_EQ(error.code(), std::error_code(EISDIR, std::system_category()));
    }

    EXPECT_EQ(read_file(target / "inside.txt"), "kept");
    // The target's parent is the scratch folder itself, so a temporary file left beside the target
    // would appear here as a second name.
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"target"});
}

TEST(WriteFileAtomic, ParentThatIsAFileFailsWithoutWriting) {
    ScratchDir dir;
    const fs::path blocker = dir.write("blocker", "a file");

    // It does not matter which step fails, creating the parent or opening a file in it:
    // filesystem_error derives from system_error, so either satisfies the check.
    EXPECT_THROW(write_file_atomic(blocker / "state.toml", "x"), std::system_error);
    EXPECT_EQ(read_file(blocker), "a file");
}

TEST(WriteFileAtomic, KeepsThePermissionBitsOfAnExistingTarget) {
    ScratchDir dir;
    const fs::path target = dir.write("secret.toml", "old");
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);

    write_file_atomic(target, "new");

    EXPECT_EQ(read_file(target), "new");
    EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST(WriteFileAtomic, AGivenModeReplacesTheTargetsBits) {
    ScratchDir dir;
    const fs::path target = dir.write("index.json", "old");
    // Starts from 0604 and asks for 0600, so keeping the target's old bits would be noticed. The
    // second write below has no earlier file to take bits from and must end with the same mode.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);

    write_file_atomic(target, "new", fs::perms::owner_read | fs::perms::owner_write);
    write_file_atomic(dir.path() / "fresh.json", "new", fs::perms::owner_read | fs::perms::owner_write);

    EXPECT_EQ(read_file(target), "new");
    for (const fs::path& file : {target, dir.path() / "fresh.json"}) {
        EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write) << file;
    }
}

TEST(WriteFileAtomicKeepingLink, ReplacesTheFileALinkChainEndsAtAndKeepsTheLinks) {
    ScratchDir dir;
    const fs::path shared = dir.write("shared/skill-project.toml", "old");
    fs::create_directories(dir.path() / "a" / "b");
    fs::create_symlink("../shared/skill-project.toml", dir.path() / "a" / "middle.toml");  // relative to its folder
    fs::create_symlink(dir.path() / "a" / "middle.toml", dir.path() / "a" / "b" / "skill-project.toml");
    const fs::path link = dir.path() / "a" / "b" / "skill-project.toml";

    write_file_atomic_keeping_link(link, "new");

    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::is_symlink(dir.path() / "a" / "middle.toml"));
    EXPECT_EQ(read_file(shared), "new");
    EXPECT_EQ(names_in(dir.path() / "a" / "b"), std::set<std::string>{"skill-project.toml"}) << "no temporary file beside the link";
    EXPECT_EQ(names_in(dir.path() / "shared"), std::set<std::string>{"skill-project.toml"});

    // A dangling link gets its target created; a plain path is written as it is.
    fs::create_symlink("missing.toml", dir.path() / "dangling.toml");
    write_file_atomic_keeping_link(dir.path() / "dangling.toml", "created");
    EXPECT_EQ(read_file(dir.path() / "missing.toml"), "created");
    write_file_atomic_keeping_link(dir.path() / "plain.toml", "plain");
    EXPECT_EQ(read_file(dir.path() / "plain.toml"), "plain");

    // Each link names the other, so following them never reaches a file. The first can be created
    // before its target exists because a symlink's text is not checked.
    fs::create_symlink("loop-b", dir.path() / "loop-a");
    fs::create_symlink("loop-a", dir.path() / "loop-b");
    try {
        write_file_atomic_keeping_link(dir.path() / "loop-a", "x");
        ADD_FAILURE() << "wrote through a loop";
    } catch (const std::system_error& error) {
        // Comparing with std::errc goes through the portable error condition, so a code from
        // either the generic or the system category passes.
        EXPECT_EQ(error.code(), std::errc::too_many_symbolic_link_levels);
    }
}

}  // namespace
}  // namespace plumewise::core::model
