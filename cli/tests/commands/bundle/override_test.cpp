// `bundle override` and `bundle remove` stepped into between their planning and their writer
// lease, and at a failing write: what the user prepared must still be what gets written, and a
// failure must leave the project as it was.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>

#include "../../project_scratch.hpp"
#include "../../stream_capture.hpp"
#include "commands/bundle/override.hpp"
#include "commands/bundle/remove.hpp"
#include "plumewise/cli/context/cli_context.hpp"
#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/core/bundles/bundle_apply.hpp"
#include "plumewise/core/bundles/bundle_build.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/testing/tree_snapshot.hpp"

namespace plumewise::cli::bundle {
namespace {

namespace fs = std::filesystem;
namespace bundles = core::bundles;

// Each test starts with bundle "team" installed and a personal version of its one member ready in
// mine/. The tests pass hooks into the operation to change something, or to throw, at a chosen
// step.
class BundleChangeSeamsTest : public ::testing::Test {
protected:
    BundleChangeSeamsTest() {
        scratch_.write("skill-project.toml", "[tool.plumewise]\nskills_directory = \"skills\"\n");
        // The member is marked `overridable`, as the tests declare an override for it.
        scratch_.write("src/skill-project.toml",
                       "[bundle]\nformat = \"plumewise-bundle-v1\"\nid = \"team\"\nversion = \"1.0.0\"\n"
                       "[bundle.members.style-guide]\noverridable = true\n"
                       "[dependencies]\n\"style-guide\" = { origin = { type = \"local\", path = \"skills/style-guide\" } }\n");
        scratch_.write("src/skills/style-guide/SKILL.md", "---\nname: style-guide\ndescription: Styles\n---\n");
        const bundles::BuiltBundle built = bundles::build_bundle(
            {.project_dir = scratch_.root() / "src", .skills_dir = scratch_.root() / "src/skills"}, scratch_.root() / "out");
        bundles::install_bundle_release({scratch_.root(), scratch_.root() / "skills", {}}, built.archive_path,
                                        bundles::BundleInstallMode::add(), nullptr);
        // Has the member's name but another description, so its content differs from the bundle's
        // copy.
        scratch_.write("mine/SKILL.md", "---\nname: style-guide\ndescription: My styles\n---\n");
    }

    // Makes fresh options, with a context of their own, on each call.
    BundleOverrideOptions declare() const {
        return {.skill_id = "style-guide",
                .from = scratch_.root() / "mine",
                .reset = false,
                .lifecycle = {},
                .scope = {},
                .context = std::make_shared<context::CliContext>()};
    }
    /// The error of `call`, which must fail, with nothing changed in the project.
    template <typename Call>
    std::string failure_leaving_project_untouched(Call call) const {
        // The snapshot is taken before the call, so the comparison below covers whatever the call
        // does, its hooks included.
        const auto before = testing_tree();
        // Stays in place if `call` does not throw, so the caller's comparison with the expected
        // text then fails.
        std::string error = "(no error)";
        try {
            call();
        } catch (const std::exception& failure) {
            error = failure.what();
        }
        EXPECT_EQ(testing_tree(), before);
        // The tree comparison leaves out .plumewise/, so the recovery marker needs a check of its
        // own.
        EXPECT_FALSE(fs::exists(scratch_.root() / ".plumewise/recovery-required"));
        return error;
    }
    std::map<std::string, std::string> testing_tree() const {
        std::map<std::string, std::string> tree = plumewise::testing::tree_snapshot(scratch_.root());
        // The lease's own files, and the user's override source, which the hook edits.
        std::erase_if(tree, [](const auto& entry) {
            return entry.first.starts_with(".plumewise/") || entry.first.starts_with("mine/");
        });
        return tree;
    }

    // Declared before the stream capture, so it is created first and destroyed last. The capture
    // is already in place when the constructor's body installs the bundle.
    testing::ProjectScratch scratch_;
    testing::StreamCapture streams_;
};

TEST_F(BundleChangeSeamsTest, AnOverrideSourceEditedBeforeTheLeaseIsRefused) {
    const std::string error = failure_leaving_project_untouched([&] {
        // The new file appears after the source was examined in planning but before the lease is
        // taken. The edit lies in mine/, which the snapshot skips, so it does not count as a
        // change to the project.
        override_bundle_member(declare(), {.before_lease = [&] { scratch_.write("mine/notes.md", "added later\n"); },
                                           .before_lock_save = {},
                                           .before_release = {}});
    });
    EXPECT_EQ(error, "Invalid operation: Personal override source for 'style-guide' changed while the operation was "
                     "prepared; retry");
}

TEST_F(BundleChangeSeamsTest, AFailingLockWritePutsFolderAndManifestBack) {
    const std::string error = failure_leaving_project_untouched([&] {
        override_bundle_member(declare(), {.before_lease = {},
                                           .before_lock_save = [] { throw core::ServiceError::custom("disk full"); },
                                           .before_release = {}});
    });
    EXPECT_EQ(error, "disk full");
}

// Does not use `failure_leaving_project_untouched`: the hook changes the project on purpose, so
// the state to compare with is the one after the hook, not the one before the call.
TEST_F(BundleChangeSeamsTest, ARemovalPlannedOnAnOlderLockIsRefused) {
    const BundleRemoveOptions options{.bundle_id = "team",
                                      .force = true,
                                      .lifecycle = {},
                                      .scope = {},
                                      .context = std::make_shared<context::CliContext>()};
    // Another writer declares an override while the removal waits for its lease.
    std::map<std::string, std::string> after_hook;
    std::string error = "(no error)";
    try {
        remove_installed_bundle(options, {.before_lease =
                                              [&] {
                                                  // A complete override with no hooks of its own. It
                                                  // can take the writer lease because the removal does
                                                  // not hold it yet.
                                                  override_bundle_member(declare(), {});
                                                  // Taken once the override is finished: the refused
                                                  // removal must leave exactly this behind. If the
                                                  // hook never ran, the map would stay empty and the
                                                  // comparison below would fail.
                                                  after_hook = testing_tree();
                                              },
                                          .before_history_write = {},
                                          .before_restore = {},
                                          .before_release = {}});
    } catch (const std::exception& failure) {
        error = failure.what();
    }
    EXPECT_EQ(testing_tree(), after_hook);
    EXPECT_EQ(error, "Invalid operation: Bundle state changed while the operation was prepared; retry");
}

}  // namespace
}  // namespace plumewise::cli::bundle
