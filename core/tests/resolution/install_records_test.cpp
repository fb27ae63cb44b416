/*
 * Checks who owns the temporary folder behind a fetched skill and when that folder is deleted. A
 * workspace is created under TMPDIR or takes over an existing checkout, then moves through the
 * fetched and installed records; the folder has to survive those moves and vanish with the last
 * owner. TMPDIR is pointed at a scratch folder before a workspace is created, so leftovers can be
 * detected.
 */
#include "plumewise/core/placement/fetched_skill.hpp"

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "../model/service_error_text.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::resolution {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScratchDir;

/// Points TMPDIR at `folder` for the life of the object.
class TempDirOverride {
public:
    // The old value is copied into a string first, because the pointer from getenv may no longer
    // be valid after setenv.
    explicit TempDirOverride(const fs::path& folder) {
        if (const char* value = std::getenv("TMPDIR")) saved_ = value;
        ::setenv("TMPDIR", folder.c_str(), 1);
    }
    ~TempDirOverride() { saved_ ? ::setenv("TMPDIR", saved_->c_str(), 1) : ::unsetenv("TMPDIR"); }

private:
    // Empty when TMPDIR was not set, in which case the destructor removes the variable instead of
    // setting it to an empty value.
    std::optional<std::string> saved_;
};

// The returned skill_dir lies inside the workspace, so the path is good only while the record that
// holds both is alive.
placement::FetchedSkill fetched_into(placement::FetchWorkspace workspace) {
    const fs::path skill_dir = workspace.path() / "copied";
    fs::create_directories(skill_dir);
    std::ofstream(skill_dir / "SKILL.md") << "---\nname: tool\n---\n";
    return placement::FetchedSkill{skill_dir, lock::Resolved{"1.0.0", std::nullopt, "sha256-tree-v2:abc"}, std::move(workspace)};
}

TEST(FetchWorkspace, LivesExactlyAsLongAsItsLastOwner) {
    const ScratchDir temp, outside;
    const TempDirOverride override(temp.path());
    outside.write("keep.txt", "not the workspace's");

    fs::path folder;
    {
        std::vector<placement::InstalledSkill> installed;
        {
            placement::FetchWorkspace workspace = placement::FetchWorkspace::create();
            folder = workspace.path();
            EXPECT_EQ(folder.parent_path(), temp.path());
            EXPECT_EQ(folder.filename().string().rfind("plumewise-fetch-", 0), 0u) << folder;
            EXPECT_TRUE(fs::is_empty(folder));
            fs::create_directory_symlink(outside.path(), folder / "link");

            placement::FetchedSkill fetched = fetched_into(std::move(workspace));
            installed.push_back(placement::InstalledSkill{model::Origin(model::LocalOrigin{"/src/tool"}), std::move(fetched), "tool", {}});
        }
        placement::InstalledSkill moved = std::move(installed.front());
        // Destroys the moved-from record. It must no longer own the folder, or the read below
        // would fail.
        installed.clear();
        EXPECT_EQ(read_file(moved.fetched.skill_dir / "SKILL.md"), "---\nname: tool\n---\n")
            << "moving the record keeps its workspace";

        // Assigning over a record drops the workspace it held.
        moved.fetched = fetched_into(placement::FetchWorkspace::create());
        EXPECT_FALSE(fs::exists(folder));
        // Follows the replacement workspace, so the check after this scope tests that one.
        folder = moved.fetched.workspace.path();
    }
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(fs::is_empty(temp.path()));
    EXPECT_EQ(read_file(outside.path() / "keep.txt"), "not the workspace's") << "links inside are not followed";
}

TEST(FetchWorkspace, TakesOverACheckoutFolder) {
    const ScratchDir temp;
    const fs::path clone = temp.path() / ".tmpclone";
    fs::create_directories(clone / ".git");
    {
        // The checkout is adopted in place, not copied, and removed together with its .git folder.
        const placement::FetchWorkspace workspace{storage::TempCheckout(clone)};
        EXPECT_EQ(workspace.path(), clone);
    }
    EXPECT_FALSE(fs::exists(clone));
}

TEST(FetchWorkspace, ReportsATemporaryFolderItCannotUse) {
    const ScratchDir scratch;
    // TMPDIR names a regular file here, so no folder can be created beneath it.
    const fs::path not_a_folder = scratch.write("file", "x");
    const TempDirOverride override(not_a_folder);
    EXPECT_EQ(core::test::service_error_text([] { placement::FetchWorkspace::create(); }), "IO error: Not a directory");
}

}  // namespace
}  // namespace plumewise::core::resolution
