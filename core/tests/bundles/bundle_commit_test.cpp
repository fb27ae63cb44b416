// The commit stepped into at its seams: another writer between planning and the lease, a link
// that the snapshot refuses, a history write that fails, a restore that fails too, and a lease
// that cannot be released.

#include "plumewise/core/bundles/bundle_commit.hpp"

#include <gtest/gtest.h>

#include "../model/service_error_text.hpp"
#include "bundle_archive_fixture.hpp"
#include "plumewise/core/bundles/bundle_apply.hpp"
#include "plumewise/core/bundles/bundle_lock_state.hpp"
#include "plumewise/core/model/content_digest.hpp"
#include "plumewise/testing/scratch_dir.hpp"
#include "plumewise/testing/tree_snapshot.hpp"

namespace plumewise::core::bundles {
namespace {

namespace fs = std::filesystem;
using core::test::service_error_text;
using project_state::WriterLease;

// Sets up a project in which installing the bundle changes just skill b, then lets each test
// interfere through a seam, a callback that the commit runs at a named step. Most checks compare
// whole-tree snapshots, so a stray file left by a failed commit would show up.
class BundleCommitTest : public ::testing::Test {
protected:
    BundleCommitTest() {
        scratch_.write("project/skill-project.toml", "[dependencies]\n");
        scratch_.write("project/skills/a/SKILL.md", "# a, before\n");
        fixtures::write_test_bundle(archive_, "team", "1.0.0",
                                    {{"a", {.files = {{"SKILL.md", "# a\n"}}, .overridable = true}},
                                     {"b", {.files = {{"SKILL.md", "# b\n"}}}}});
        // Lock files and these folders stay once made; making them first keeps them out of the
        // comparisons.
        WriterLease::acquire(root(), skills(), "setup").release();
        fs::create_directories(root() / ".plumewise/recovery");
        fs::create_directories(root() / ".plumewise/bundles");
        // a is a personal override, so the bundle leaves its folder alone and installs b.
        lock::ProjectLock lock = lock::ProjectLock::create();
        // The digest is taken from the folder as it stands, with "# a, before" in it, so the
        // recorded override matches the files on disk and not the bundle's own copy of a.
        lock.overrides.push_back({.id = "a", .origin = "/mine", .digest = model::content_digest_v2(skills() / "a")});
        lock.save(root() / "skills.lock");
    }

    fs::path root() const { return context_.project_root; }
    fs::path skills() const { return context_.skills_dir; }
    fs::path marker() const { return root() / ".plumewise/recovery-required"; }
    std::map<std::string, std::string> tree() const { return testing::tree_snapshot(root()); }
    // Runs the install and returns the text of the error it raises. With a null lease the commit
    // takes and releases its own; a supplied one remains the caller's to release.
    std::string failure(const BundleCommitSeams& seams, WriterLease* supplied = nullptr) {
        return service_error_text([&] { install_bundle_release(context_, archive_, BundleInstallMode::add(), supplied, seams); });
    }
    /// The one snapshot folder a failed commit left behind.
    fs::path snapshot_folder() const {
        std::vector<fs::path> folders;
        for (const auto& entry : fs::directory_iterator(root() / ".plumewise/recovery")) folders.push_back(entry.path());
        EXPECT_EQ(folders.size(), 1u);
        return folders.empty() ? fs::path() : folders.front();
    }
    /// The snapshot's map says what goes back where, but the manifest's backup is gone: the next
    /// writer puts nothing back and says why.
    void expect_next_writer_refused_for_the_missing_backup() {
        // Taken before the refused attempt, so that the comparison at the end proves the attempt
        // itself changed nothing, not even the markers or the retained backups.
        const auto kept = tree();
        const std::string next = next_writer();
        EXPECT_TRUE(next.starts_with(interrupted() + "; putting back its backups in '"))
            << next;
        EXPECT_NE(next.find("is missing"), std::string::npos) << next;
        EXPECT_EQ(tree(), kept);
    }
    std::string interrupted() const {
        return "Invalid operation: A previous Plumewise mutation was interrupted; inspect '" + marker().string() +
               "' before changing managed state";
    }
    /// A write fails and so does its restore (the manifest's backup is gone): the error names the
    /// kept snapshot, and the next writer is refused.
    void expect_failed_restore_kept(WriterLease* supplied) {
        fs::path snapshot;
        // The restore seam is the moment when the snapshot is complete but not yet used. Its
        // folder is noted here because the error text must name it, and the one backup is removed
        // so that putting things back cannot succeed.
        const BundleCommitSeams seams{.before_history_write = blocked_history(), .before_restore = [&] {
                                          snapshot = snapshot_folder();
                                          fs::remove(snapshot / "files/0");
                                      }};
        const std::string error = failure(seams, supplied);
        // The error keeps its causes in order: the write that failed first, then the failed
        // restore, then where the inputs are. The prefix appears because the restore failed; after
        // a good restore the write's error comes through bare.
        EXPECT_TRUE(error.starts_with("Bundle operation failed: IO error: ")) << error;
        EXPECT_NE(error.find("; recovery also failed: "), std::string::npos) << error;
        EXPECT_TRUE(error.ends_with("; recovery inputs retained at " + snapshot.string())) << error;
        EXPECT_TRUE(fs::is_directory(snapshot));
    }
    std::string next_writer() const {
        return service_error_text([&] { WriterLease::acquire(root(), skills(), "next"); });
    }
    /// Makes the history write fail for real: a folder stands where the file goes.
    std::function<void()> blocked_history() const {
        // The folder is made only when the seam runs, after planning and the snapshot, so the
        // failure comes at the write and not earlier.
        return [this] { fs::create_directories(root() / ".plumewise/bundle-history.toml"); };
    }

    testing::ScratchDir scratch_;
    // The archive lies beside the project folder, not in it, so it stays out of the tree
    // comparisons.
    fs::path archive_ = scratch_.path() / "team-1.0.0.zip";
    // Canonical needs an existing path, and the project folder is made later, in the constructor
    // body, so only the scratch folder is resolved and the rest is appended. Resolving it keeps a
    // link in the temporary path out of the paths that the expected messages spell out. These
    // members use scratch_, so they must be declared after it.
    BundleContext context_{.project_root = fs::canonical(scratch_.path()) / "project",
                           .skills_dir = fs::canonical(scratch_.path()) / "project/skills",
                           .managed = {}};
};

TEST_F(BundleCommitTest, ALockEditedBetweenPlanningAndTheLeaseIsRefusedWithNothingChanged) {
    std::map<std::string, std::string> edited;
    const BundleCommitSeams seams{.before_lease = [&] {
        lock::ProjectLock lock = lock::ProjectLock::load(root() / "skills.lock");
        lock.covered_roots.push_back("sneaked-in");
        lock.save(root() / "skills.lock");
        // Captured after the save, so the comparison below accepts this outside edit and nothing
        // more. The commit must neither undo the other writer's change nor add its own.
        edited = tree();
    }};
    EXPECT_EQ(failure(seams), "Invalid operation: Bundle state changed while the operation was prepared; retry");
    EXPECT_EQ(tree(), edited);
    EXPECT_FALSE(fs::exists(marker()));
}

TEST_F(BundleCommitTest, ALinkInAnAffectedFolderFailsAtTheSnapshotBeforeAnyChange) {
    std::map<std::string, std::string> planted;
    // The link is planted after planning, so planning cannot have seen it. It goes into b because
    // that is the folder the install would write; a is overridden and left alone.
    const BundleCommitSeams seams{.before_lease = [&] {
        fs::create_directories(skills() / "b");
        fs::create_symlink("/etc", skills() / "b/escape");
        planted = tree();
    }};
    EXPECT_EQ(failure(seams),
              "Validation error: Symbolic links are not permitted in bundle members: " + (skills() / "b/escape").string());
    EXPECT_EQ(tree(), planted);
    EXPECT_FALSE(fs::exists(marker()));
}

TEST_F(BundleCommitTest, AFailedHistoryWriteRestoresEverythingAndDeletesTheNewArtifact) {
    const auto before = tree();
    // Here the restore succeeds, so the caller sees the plain write error with no mention of
    // recovery.
    const std::string error = failure({.before_history_write = blocked_history()});
    EXPECT_TRUE(error.starts_with("IO error: ")) << error;
    EXPECT_EQ(tree(), before);
    EXPECT_FALSE(fs::exists(root() / ".plumewise/bundles/team-1.0.0.zip"));
    EXPECT_FALSE(fs::exists(marker()));
}

TEST_F(BundleCommitTest, AFailedRestoreKeepsItsInputsAndTheMarkers) {
    expect_failed_restore_kept(nullptr);
    expect_next_writer_refused_for_the_missing_backup();
}

TEST_F(BundleCommitTest, AFailedRestoreKeepsTheMarkersOfASuppliedLeaseFromItsOwnerToo) {
    // The caller owns this lease, as a larger operation would that installs a bundle as one of its
    // steps. The commit works under it and does not take a second one.
    WriterLease lease = WriterLease::acquire(root(), skills(), "project install");
    expect_failed_restore_kept(&lease);
    // Releasing would normally end the mutation cleanly. After a failed restore it must report the
    // interruption and leave the markers, or the next writer would start on half-restored state.
    EXPECT_EQ(service_error_text([&] { std::move(lease).release(); }), interrupted());
    expect_next_writer_refused_for_the_missing_backup();
}

TEST_F(BundleCommitTest, ALeaseThatCannotBeReleasedNeitherHidesASuccessNorAFailure) {
    // A folder in the marker's place cannot be unlinked.
    const auto break_marker = [this] {
        fs::remove(marker());
        fs::create_directory(marker());
    };
    // Two things go wrong in one call: the plan is stale, and then the release fails. The first
    // error has to stay in front, with the release failure appended to it.
    const std::string retry = failure({.before_lease = [&] {
                                           lock::ProjectLock lock = lock::ProjectLock::load(root() / "skills.lock");
                                           lock.covered_roots.push_back("sneaked-in");
                                           lock.save(root() / "skills.lock");
                                       },
                                       .before_release = break_marker});
    EXPECT_TRUE(retry.starts_with("Invalid operation: Bundle state changed while the operation was prepared; retry; "
                                  "releasing the writer lease also failed: IO error: "))
        << retry;
    // Both markers are cleared by hand, since a writer is refused while one stands and the second
    // half needs a fresh install. Removing works on the folder planted here because it is empty.
    fs::remove(marker());
    fs::remove(skills() / ".plumewise-recovery-required");

    // The lock still holds the extra root from above, but this time it is there before planning,
    // so plan and lease see the same state and the commit goes through. The release failure is
    // then returned in the outcome and not thrown, because the bundle really is installed.
    const BundleInstallOutcome outcome =
        install_bundle_release(context_, archive_, BundleInstallMode::add(), nullptr, {.before_release = break_marker});
    EXPECT_EQ(outcome.changed_skills, std::vector<std::string>{"b"});
    // Stops the test here when the optional is empty, as the next line dereferences it.
    ASSERT_TRUE(outcome.release_failure);
    EXPECT_TRUE(outcome.release_failure->starts_with("IO error: ")) << *outcome.release_failure;
    EXPECT_EQ(load_project_bundle_state(root()).lock.bundles.at(0).id, "team");
}

}  // namespace
}  // namespace plumewise::core::bundles
