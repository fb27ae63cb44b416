/*
 * Exercises replacing and creating files through a temporary file beside the target, along with
 * the policies that name those temporaries and the cleanup of ones left behind. A write goes to
 * the temporary first and reaches the target only on commit; without a commit the temporary
 * disappears with its object. The tests therefore look at the whole folder as well as the target,
 * counting or listing entries to catch leftovers. One of them triggers the end-of-program cleanup,
 * which lasts for the rest of the process and so needs a process to itself.
 */
#include "plumewise/foundation/files/atomic_file.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "plumewise/foundation/files/process_owner.hpp"
#include "plumewise/testing/forked_child.hpp"
#include "plumewise/testing/fresh_process.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::foundation::files {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScratchDir;

// The naming the core uses for its own files: a hidden prefix instead of a numbered suffix.
std::string prefixed_temp_name(const fs::path& target) { return ".plumewise-tmp-" + target.filename().string(); }

TEST(AtomicFile, TargetKeepsItsOldContentUntilCommit) {
    ScratchDir dir;
    const fs::path target = dir.write("lock", "old");
    {
        AtomicFile file(target, prefixed_temp_name);
        // The temporary sits in the target's own folder, since a rename can replace a file in one
        // step only within one file system.
        EXPECT_EQ(file.temp_path(), dir.path() / ".plumewise-tmp-lock");
        file.write("ne");
        file.write("w");
        EXPECT_EQ(read_file(target), "old");
        EXPECT_EQ(read_file(file.temp_path()), "new");
        file.commit();
    }
    EXPECT_EQ(read_file(target), "new");
    EXPECT_FALSE(fs::exists(dir.path() / ".plumewise-tmp-lock"));
}

TEST(AtomicFile, UncommittedFileLeavesNoTrace) {
    ScratchDir dir;
    const fs::path kept = dir.write("kept", "old");
    const fs::path absent = dir.path() / "absent";
    // Covers a target that exists and one that does not: the first must keep its content and the
    // second must not appear.
    for (const fs::path& target : {kept, absent}) {
        AtomicFile file(target);
        file.write("half");
    }
    EXPECT_EQ(read_file(kept), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// A program ending on a signal runs no destructor: what another thread still writes goes then.
TEST(AtomicFile, TheTemporariesOfFilesAtWorkGoWhenTheProgramEnds) {
    // The end of the program comes once: no file is made after it in this process.
    if (testing::ran_in_fresh_process()) return;
    ScratchDir dir;
    // This object has to stay alive across the cleanup call, or its own destructor would remove
    // the file and the test would show nothing.
    AtomicFile open(dir.path() / "open");
    open.write("half");
    {
        AtomicFile committed(dir.path() / "committed");
        committed.write("whole");
        committed.commit();
    }
    remove_temp_files_left_at_end();
    EXPECT_FALSE(fs::exists(open.temp_path()));
    EXPECT_EQ(read_file(dir.path() / "committed"), "whole");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    // A thread that goes on writing while the program ends makes no file it would leave behind.
    EXPECT_THROW(AtomicFile(dir.path() / "late"), std::exception);
    // Still only "committed", so the refused file left nothing in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// The first name drawn belongs to someone else's file, which must not be touched, and the second
// is free. The last argument, 2, allows just enough draws to get there.
TEST(AtomicFile, RedrawsATakenNameWhenAllowedAndKeepsTheTargetsMode) {
    ScratchDir dir;
    const fs::path target = dir.write("lock", "old");
    // Read and write for the owner alone is narrower than what new files usually get, so a
    // replacement that did not copy the mode would be noticed.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
    const fs::path taken = dir.write(".tmp-taken", "someone else's");
    int drawn = 0;
    const TempNamePolicy names = [&drawn](const fs::path&) { return ++drawn == 1 ? ".tmp-taken" : ".tmp-free"; };

    write_file_atomically(target, "new", names, 2);

    EXPECT_EQ(read_file(target), "new");
    EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(read_file(taken), "someone else's");
    EXPECT_FALSE(fs::exists(dir.path() / ".tmp-free"));

    const std::string random = random_temp_names(".plumewise-tmp-")(target);
    // The prefix has 15 characters and six are drawn after it, 21 in all.
    EXPECT_EQ(random.size(), std::string(".plumewise-tmp-").size() + 6) << random;
    EXPECT_EQ(random.rfind(".plumewise-tmp-", 0), 0u) << random;
}

// The fallback "config" is used when the target has no usable file name: a path ending in a slash
// has none, and the byte E9 alone is not UTF-8. The counter advances on each call, whichever name
// is used.
TEST(AtomicFile, NumberedNamesCarryProcessIdAndCounter) {
    TempCounter counter;
    const TempNamePolicy names = numbered_temp_names("config", counter);
    const std::string pid = std::to_string(::getpid());
    EXPECT_EQ(names("/etc/app/settings.json"), "settings.json.tmp." + pid + ".0");
    EXPECT_EQ(names("/etc/app/"), "config.tmp." + pid + ".1") << "no file name";
    EXPECT_EQ(names("/etc/app/caf\xE9"), "config.tmp." + pid + ".2") << "file name not UTF-8";

    // The shared counter goes on from wherever this process left it.
    const TempNamePolicy shared = numbered_temp_names();
    const std::string first = shared("x");
    const std::string second = shared("x");
    const std::string prefix = "x.tmp." + pid + ".";
    ASSERT_EQ(first.rfind(prefix, 0), 0u) << first;
    ASSERT_EQ(second.rfind(prefix, 0), 0u) << second;
    // Only the step between two numbers is checked, as other tests in this process may already
    // have used the shared counter.
    EXPECT_EQ(std::stoull(second.substr(prefix.size())), std::stoull(first.substr(prefix.size())) + 1);
}

TEST(AtomicFile, OwnedNamesCarryTheOwnersTagAndOnlyAnEndedOwnersAreRemoved) {
    TempCounter counter;
    const std::string self = ProcessOwner::self().tag();
    EXPECT_EQ(owned_temp_names("file", counter)("/runs/trial-1/stdout.txt"), "stdout.txt.tmp." + self + ".0");

    ScratchDir dir;
    // A child that has ended and been waited for gives a process id that no longer belongs to it,
    // so files under that id are orphans.
    const pid_t ended = testing::fork_child([] { return 0; });
    testing::wait_for(ended);
    const std::string dead = std::to_string(ended) + "-12345";
    // The id is that of this running process but the start time is off by one, as if an earlier
    // process had held the same number. The id alone would make the owner look alive.
    const std::string reused = std::to_string(::getpid()) + "-" + std::to_string(ProcessOwner::self().started + 1);
    // The last name carries a process id without a start time and is still removed, because that
    // process has ended.
    const std::vector<std::string> gone = {"stdout.txt.tmp." + dead + ".0", "trace.jsonl.tmp." + dead + ".7",
                                           "stdout.txt.tmp." + reused + ".1",
                                           "trace.jsonl.tmp." + std::to_string(ended) + ".2"};
    // Each name misses one condition: the owner is alive, it is no temporary at all, its target is
    // not in the list, the counter is missing or not a number, the tag is not one, or more text
    // follows the counter.
    const std::vector<std::string> kept = {"stdout.txt.tmp." + self + ".3", "stdout.txt",
                                           "stderr.txt.tmp." + dead + ".0", "stdout.txt.tmp." + dead,
                                           "stdout.txt.tmp." + dead + ".x", "stdout.txt.tmp.notes",
                                           "stdout.txt.tmp." + dead + ".0.bak"};
    for (const auto* names : {&gone, &kept})
        for (const std::string& name : *names) dir.write(name, "bytes");
    // The folder and the link below have names that match in full, so they survive only because
    // they are not regular files.
    const std::string folder_name = "trace.jsonl.tmp." + dead + ".4";
    const std::string link_name = "trace.jsonl.tmp." + dead + ".5";
    fs::create_directory(dir.path() / folder_name);
    fs::create_symlink(dir.path() / "stdout.txt", dir.path() / link_name);
    const std::array<std::string_view, 2> targets = {"stdout.txt", "trace.jsonl"};

    EXPECT_EQ(remove_orphaned_temp_files(dir.path(), targets), gone.size());
    for (const std::string& name : gone) EXPECT_FALSE(fs::exists(dir.path() / name)) << name;
    for (const std::string& name : kept) EXPECT_TRUE(fs::exists(dir.path() / name)) << name;
    EXPECT_TRUE(fs::is_directory(dir.path() / folder_name));
    EXPECT_TRUE(fs::is_symlink(dir.path() / link_name));
    // A folder that does not exist counts as nothing to remove and is not an error.
    EXPECT_EQ(remove_orphaned_temp_files(dir.path() / "missing", targets), 0u);
}

TEST(CreateFileWhole, CreatesOnlyANewFileAndNothingBeside) {
    ScratchDir dir;
    const fs::path created = dir.path() / "marker";
    create_file_whole(created, "operation = add\n", prefixed_temp_name);
    EXPECT_EQ(read_file(created), "operation = add\n");

    const fs::path taken = dir.write("taken", "old");
    try {
        create_file_whole(taken, "new", prefixed_temp_name);
        ADD_FAILURE() << "an existing file was replaced";
    } catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.code(), std::errc::file_exists);
        // The error names the file the caller asked for, not the temporary.
        EXPECT_EQ(error.path1(), taken);
    }
    EXPECT_EQ(read_file(taken), "old");

    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted before comparing. The list
    // covers both the creation and the refusal: neither left a temporary.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"marker", "taken"}));
}

}  // namespace
}  // namespace plumewise::foundation::files
