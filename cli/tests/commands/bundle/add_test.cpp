// `bundle add` stepped into at its commit: a writer lease that cannot be released once the
// change is written must not turn the success into a failure.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "../../project_scratch.hpp"
#include "../../stream_capture.hpp"
#include "commands/bundle/add.hpp"
#include "plumewise/cli/context/cli_context.hpp"
#include "plumewise/core/bundles/bundle_build.hpp"
#include "plumewise/core/bundles/bundle_lock_state.hpp"

namespace plumewise::cli::bundle {
namespace {

namespace fs = std::filesystem;

// The hook makes the release fail after the change is written; the test then checks the messages
// and the files on disk.
TEST(BundleAdd, AReleaseFailureAfterTheCommitIsAWarningAndTheChangeStands) {
    const testing::ProjectScratch scratch;
    scratch.write("skill-project.toml", "[tool.plumewise]\nskills_directory = \"skills\"\n");
    // The bundle is built from a project of its own under src, so the project at the root starts
    // without the skill and gets it only through `add_bundle`.
    scratch.write("src/skill-project.toml",
                  "[metadata]\nid = \"team\"\nversion = \"1.0.0\"\n\n"
                  "[dependencies]\nlint = { origin = { type = \"local\", path = \"skills/lint\" } }\n");
    scratch.write("src/skills/lint/SKILL.md", "---\nname: lint\ndescription: Lints\n---\n");
    const core::bundles::BuiltBundle built =
        core::bundles::build_bundle({.project_dir = scratch.root() / "src", .skills_dir = scratch.root() / "src/skills"},
                                    scratch.root() / "out");

    const fs::path marker = scratch.root() / ".plumewise/recovery-required";
    // The hook runs at the release step. It swaps the marker for a folder, which makes the
    // release's own removal of the marker fail.
    const core::bundles::BundleCommitSeams seams{.before_release = [&] {
        // A folder where the marker stands cannot be unlinked.
        fs::remove(marker);
        fs::create_directory(marker);
    }};
    const BundleAddOptions options{.artifact = built.archive_path.string(),
                                   .offline = false,
                                   .lifecycle = {},
                                   .scope = {},
                                   .context = std::make_shared<context::CliContext>()};
    const testing::StreamCapture streams;
    // The failed release must not come out as an exception, or the command would report a failure
    // for a change that is already in place.
    EXPECT_NO_THROW(add_bundle(options, seams));

    EXPECT_TRUE(streams.out().starts_with("Installed bundle team@1.0.0\n[OK] Updated skill-project.toml and skills.lock\n"))
        << streams.out();
    // Only the beginning is compared, because the text after "IO error: " comes from the failing
    // file operation.
    EXPECT_TRUE(streams.err().starts_with(
        "[WARNING] The bundle change was applied, but its writer lease was not released: IO error: "))
        << streams.err();
    // The state is read back from disk, so this shows that the lock was really saved. `at(0)`
    // throws if no bundle is recorded.
    EXPECT_EQ(core::bundles::load_project_bundle_state(scratch.root()).lock.bundles.at(0).id, "team");
    // The skill's files must be in the root project too, not just its lock entry.
    EXPECT_TRUE(fs::exists(scratch.root() / "skills/lint/SKILL.md"));
}

}  // namespace
}  // namespace plumewise::cli::bundle
