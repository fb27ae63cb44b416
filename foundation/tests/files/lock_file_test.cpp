/*
 * Checks that a lock taken through LockFile shuts out both a second open in this process and a
 * separate flock program, and that it ends with the object holding it.
 */
#include "plumewise/foundation/files/lock_file.hpp"

#include <gtest/gtest.h>

#include "plumewise/testing/program_run.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::foundation::files {
namespace {

// util-linux flock, failing at once (exit 1) while the lock is held elsewhere.
int flock_program_exit(const std::filesystem::path& path) {
    return testing::run_program({.argv = {"flock", "-n", "-E", "1", path.string(), "true"}}).exit_code;
}

TEST(LockFile, TwoOpensConflictUntilTheHolderGoesAway) {
    const testing::ScratchDir dir;
    const std::filesystem::path path = dir.write("refusals.lock", "kept");
    {
        const LockFile held = LockFile::exclusive(path);
        // The second open conflicts even within one process, as flock ties a lock to the open
        // file, not to the process.
        EXPECT_FALSE(LockFile::try_exclusive(path).has_value());
        EXPECT_EQ(flock_program_exit(path), 1);
    }
    EXPECT_EQ(flock_program_exit(path), 0);
    std::optional<LockFile> again = LockFile::try_exclusive(path);
    EXPECT_TRUE(again.has_value());
    EXPECT_EQ(testing::read_file(path), "kept") << "opened without truncating";
}

TEST(LockFile, AMissingFileIsCreatedAndAMissingFolderFails) {
    const testing::ScratchDir dir;
    // The temporary lock is gone by the end of this statement, so the next line shows that the
    // file outlives it.
    EXPECT_TRUE(LockFile::try_exclusive(dir.path() / "lock").has_value());
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() / "lock"));
    EXPECT_THROW(LockFile::exclusive(dir.path() / "missing" / "lock"), std::filesystem::filesystem_error);
}

}  // namespace
}  // namespace plumewise::foundation::files
