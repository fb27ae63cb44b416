/*
 * Checks how the lock loaders treat a path that is empty, holds a saved lock, holds a dangling
 * symbolic link or holds text that does not parse. To load_existing_lock a dangling link is
 * something that must load, while the if-exists loaders look through the link to its target. Each
 * test makes its own scratch directory, so no state carries over between them.
 */
#include "plumewise/core/lock/existing_lock.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../model/service_error_text.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::lock {
namespace {

namespace fs = std::filesystem;
using test::service_error_text;

TEST(ExistingLock, NothingThereIsNoLockOrANewOne) {
    const testing::ScratchDir scratch;
    const fs::path path = scratch.path() / "skills.lock";
    EXPECT_EQ(load_existing_lock(path), std::nullopt);
    EXPECT_EQ(load_lock_or_create(path), ProjectLock::create());

    ProjectLock saved = ProjectLock::create();
    saved.covered_roots = {"pdf"};
    saved.save(path);
    EXPECT_EQ(load_existing_lock(path)->covered_roots, std::vector<std::string>{"pdf"});
    EXPECT_EQ(load_lock_or_create(path).covered_roots, std::vector<std::string>{"pdf"});
}

TEST(ExistingLock, AnythingElseAtThePathMustLoad) {
    const testing::ScratchDir scratch;
    const fs::path path = scratch.path() / "skills.lock";
    // A dangling link is a lock the user meant to have, not a missing one.
    fs::create_symlink(scratch.path() / "elsewhere.lock", path);
    EXPECT_EQ(service_error_text([&] { load_existing_lock(path); }),
              "Configuration error: Failed to load skills.lock: Lock file not found: " + path.string());

    // The link is taken away first, so that the bad text sits at the path as a plain file and the
    // failure is a parse error rather than a missing target.
    fs::remove(path);
    scratch.write("skills.lock", "not toml = = =");
    EXPECT_TRUE(service_error_text([&] { load_lock_or_create(path); })
                    .starts_with("Configuration error: Failed to load skills.lock: Parse error: "));
}

TEST(ExistingLock, TheIfExistsLoadersFollowLinksAndTakeADanglingOneForNone) {
    const testing::ScratchDir scratch;
    const fs::path project = scratch.path() / "skills.lock";
    const fs::path global = scratch.path() / "global.lock";
    fs::create_symlink(scratch.path() / "elsewhere.lock", project);
    fs::create_symlink(scratch.path() / "elsewhere.lock", global);
    EXPECT_FALSE(lock_file_exists(project));
    EXPECT_EQ(load_project_lock_if_exists(project), ProjectLock::create());
    EXPECT_EQ(load_global_lock_if_exists(global), GlobalLock::create());

    ProjectLock saved = ProjectLock::create();
    saved.covered_roots = {"pdf"};
    // Saving to the shared target makes the links resolve. Nothing at the project path itself
    // changes, so the answer turns from false to true purely because the target now exists.
    saved.save(scratch.path() / "elsewhere.lock");
    EXPECT_TRUE(lock_file_exists(project));
    EXPECT_EQ(load_project_lock_if_exists(project).covered_roots, std::vector<std::string>{"pdf"});
}

}  // namespace
}  // namespace plumewise::core::lock
