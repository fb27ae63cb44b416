/*
 * Runs the skill folder walk and the creation of the storage folder against real files in scratch
 * directories. The name filter is checked on its own first, then the walk is run over small trees
 * while a callback records what it is given. Entries and errors reach that callback through the
 * same WalkStep, told apart by failed(). The last test takes FilesystemStorage::initialize through
 * success, repetition and failure.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

#include "plumewise/core/errors.hpp"
#include "plumewise/core/storage/filesystem_storage.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::storage {
namespace {

namespace fs = std::filesystem;

TEST(SkillDirectoryWalk, SkippedNames) {
    struct Case {
        const char* name;
        bool skipped;
    };
    const Case cases[] = {
        {".git", true},        {".env", true},         {"node_modules", true}, {"target", true},
        {"__pycache__", true}, {"Target", false},      {"node_modules2", false}, {"skill", false},
        {"x.git", false},      {"__pycache__x", false},
    };
    // The whole name has to match, case included: `target` is skipped while `Target` is not, and
    // `node_modules2` or `x.git` pass although they contain a skipped name.
    for (const Case& c : cases) EXPECT_EQ(is_skipped_dir_name(c.name), c.skipped) << c.name;
}

TEST(SkillDirectoryWalk, VisitsRootFirstAndNeverEntersSkippedFolders) {
    const testing::ScratchDir scratch;
    scratch.write("root/a/SKILL.md", "x");
    scratch.write("root/a/.git/config", "x");
    scratch.write("root/a/node_modules/m/SKILL.md", "x");
    scratch.write("root/Target/SKILL.md", "x");
    scratch.write("outside/SKILL.md", "x");
    // The link leads out of the root. It must be reported as a symlink, and nothing below
    // `outside` may turn up through it.
    fs::create_directory_symlink(scratch.path() / "outside", scratch.path() / "root/link");

    std::vector<std::pair<std::string, fs::file_type>> visited;
    walk_skill_directories(scratch.path() / "root", [&](const WalkStep& step) {
        // ASSERT_FALSE returns from this lambda only, so the test body still goes on to the checks
        // below.
        ASSERT_FALSE(step.failed()) << step.error_text();
        visited.emplace_back(step.path.lexically_relative(scratch.path()).string(), step.type);
    });

    ASSERT_FALSE(visited.empty());
    // Checked before the sort, because the root's place is the one ordering tested; directory
    // iteration gives siblings in no fixed order.
    EXPECT_EQ(visited.front(), std::make_pair(std::string("root"), fs::file_type::directory));
    std::sort(visited.begin(), visited.end());
    const std::vector<std::pair<std::string, fs::file_type>> expected = {
        {"root", fs::file_type::directory},         {"root/Target", fs::file_type::directory},
        {"root/Target/SKILL.md", fs::file_type::regular}, {"root/a", fs::file_type::directory},
        {"root/a/SKILL.md", fs::file_type::regular},      {"root/link", fs::file_type::symlink},
    };
    EXPECT_EQ(visited, expected);
}

TEST(SkillDirectoryWalk, UnreadableFolderIsAFailedStepAndTheWalkGoesOn) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    const testing::ScratchDir scratch;
    scratch.write("root/locked/SKILL.md", "x");
    scratch.write("root/open/SKILL.md", "x");
    fs::permissions(scratch.path() / "root/locked", fs::perms::none);

    std::vector<std::string> failures;
    bool saw_open = false;
    walk_skill_directories(scratch.path() / "root", [&](const WalkStep& step) {
        if (step.failed()) failures.push_back(step.error_text());
        // The `or` keeps the flag set once the file has been seen, whatever steps follow.
        saw_open = saw_open || step.path == scratch.path() / "root/open/SKILL.md";
    });
    // Given back before the checks so the scratch tree can be deleted; a folder without
    // permissions cannot be emptied by an ordinary user.
    fs::permissions(scratch.path() / "root/locked", fs::perms::owner_all);

    EXPECT_EQ(failures, std::vector<std::string>{(scratch.path() / "root/locked").string() + ": Permission denied"});
    EXPECT_TRUE(saw_open);
}

TEST(FilesystemStorage, InitializeMakesTheFolderOrFailsWithTheStorageText) {
    const testing::ScratchDir scratch;
    FilesystemStorage storage(scratch.path() / "a/b");
    storage.initialize();
    // The second call finds the folder already there and must succeed as well.
    storage.initialize();
    EXPECT_TRUE(fs::is_directory(scratch.path() / "a/b"));

    scratch.write("file", "x");
    try {
        // A regular file stands where a parent folder is needed, so the system refuses with "Not a
        // directory", which ends the message.
        FilesystemStorage(scratch.path() / "file/skills").initialize();
        ADD_FAILURE() << "no failure";
    } catch (const ServiceError& error) {
        EXPECT_EQ(error.kind(), ServiceError::Kind::Custom);
        EXPECT_STREQ(error.what(), "Failed to create storage directory: Not a directory");
    }
}

}  // namespace
}  // namespace plumewise::core::storage
