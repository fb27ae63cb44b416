/*
 * Pins down the life of a writer lease within one process: acquire locks the project and the
 * destination, naming a backup folder writes the markers, and release removes the markers and
 * frees the locks. Most refusals are compared by their full text, because the path in it tells
 * which lock or marker stopped the writer. A "busy" answer means a live lease holds the lock,
 * while "interrupted" means the locks could be had but a marker was found. Several tests use that
 * difference to prove that locks were let go.
 */
#include "plumewise/core/project_state/writer_lease.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../model/service_error_text.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::project_state {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;
using testing::read_file;
using test::service_error_text;

class WriterLeaseTest : public ::testing::Test {
protected:
    fs::path root() const { return dir_.path() / "project"; }
    fs::path skills() const { return root() / "skills"; }
    fs::path project_lock() const { return root() / ".plumewise" / "state.lock"; }
    fs::path project_marker() const { return root() / ".plumewise" / "recovery-required"; }
    // The destination's files carry their own prefix and lie directly in the folder, so they never
    // coincide with the project's pair, even when both folders are the same.
    fs::path skills_lock() const { return skills() / ".plumewise-state.lock"; }
    fs::path skills_marker() const { return skills() / ".plumewise-recovery-required"; }

    static std::string busy(const fs::path& lock) {
        return "Invalid operation: Another Plumewise writer is changing managed state (" + lock.string() + ")";
    }
    static std::string interrupted(const fs::path& marker) {
        return "Invalid operation: A previous Plumewise mutation was interrupted; inspect '" + marker.string() +
               "' before changing managed state";
    }
    // Tries the fixture's project with a varying destination. A lease gained here would be dropped
    // rather than released, which leaves no markers since it names no folder.
    std::string acquire_error(const fs::path& destination) const {
        return service_error_text([&] { WriterLease::acquire(root(), destination, "apply project skill plan"); });
    }
    /// A backup folder whose contents say nothing of what they are: the next writer must leave it
    /// to a person.
    fs::path unindexed_backups() const {
        const fs::path folder = root() / ".plumewise" / "recovery" / ".tmpUNKNWN";
        dir_.write("project/.plumewise/recovery/.tmpUNKNWN/2.file", "a backup");
        return folder;
    }

    ScratchDir dir_;
};

TEST_F(WriterLeaseTest, AcquireCreatesFoldersAndLocksAndTheFirstBackupFolderTheMarkers) {
    WriterLease lease = WriterLease::acquire(root(), skills(), "remove skills");

    // The order matters: the project comes before the destination, for locks as for markers, and
    // error texts name the first one that stands in the way.
    EXPECT_EQ(lease.lock_paths(), (std::vector<fs::path>{project_lock(), skills_lock()}));
    EXPECT_EQ(lease.marker_paths(), (std::vector<fs::path>{project_marker(), skills_marker()}));
    EXPECT_FALSE(lease.armed());
    EXPECT_FALSE(fs::exists(project_marker())) << "no marker before there is a backup to name";
    EXPECT_FALSE(fs::exists(skills_marker()));

    lease.name_recovery_folder(root() / ".plumewise/recovery/.tmpAAAAAA");
    EXPECT_TRUE(lease.armed());
    const std::string marker = "operation = remove skills\nproject = " + root().string() + "\ndestination = " +
                               skills().string() + "\nrecovery = " + (root() / ".plumewise/recovery/.tmpAAAAAA").string() + "\n";
    // Both files hold the complete text, so either one alone is enough to find the backups.
    EXPECT_EQ(read_file(project_marker()), marker);
    EXPECT_EQ(read_file(skills_marker()), marker);

    std::move(lease).release();
    EXPECT_FALSE(fs::exists(project_marker()));
    EXPECT_FALSE(fs::exists(skills_marker()));
    EXPECT_EQ(read_file(project_lock()), "");
    EXPECT_EQ(read_file(skills_lock()), "");
}

TEST_F(WriterLeaseTest, MarkerTextKeepsTheCallersPathsAsTheyAre) {
    // Nothing is escaped or resolved: the literal "C:\\p" is C:\p in memory and appears so in the
    // marker, and the relative "../skills" stays relative.
    EXPECT_EQ(recovery_marker_text("remove skills", "C:\\p", "C:\\p\\skills"),
              "operation = remove skills\nproject = C:\\p\ndestination = C:\\p\\skills\n");
    EXPECT_EQ(recovery_marker_text("global add", "/home/u/.config/plumewise", "../skills"),
              "operation = global add\nproject = /home/u/.config/plumewise\ndestination = ../skills\n");
}

TEST_F(WriterLeaseTest, SecondLeaseInTheSameProcessIsRefusedUntilTheFirstIsReleased) {
    WriterLease first = WriterLease::acquire(root(), skills(), "remove skills");
    first.name_recovery_folder(root() / ".plumewise/recovery/.tmpAAAAAA");
    const std::string marker = read_file(project_marker());

    // Both locks are taken at this point, and the project's is the one reported because it is
    // tried first. The refused attempt must not touch the holder's marker, hence the comparison
    // with the text saved above.
    EXPECT_EQ(acquire_error(skills()), busy(project_lock()));
    EXPECT_EQ(read_file(project_marker()), marker);

    std::move(first).release();
    WriterLease second = WriterLease::acquire(root(), skills(), "remove skills");
    EXPECT_FALSE(fs::exists(project_marker()));
    std::move(second).release();
}

TEST_F(WriterLeaseTest, ProjectsSharingADestinationAreRefusedOnTheDestinationLock) {
    const fs::path shared = dir_.path() / "shared-skills";
    // Different projects have different project locks, so the shared destination is the one place
    // where these two writers can collide.
    WriterLease first = WriterLease::acquire(dir_.path() / "one", shared, "global add");

    EXPECT_EQ(service_error_text([&] { WriterLease::acquire(dir_.path() / "two", shared, "global add"); }),
              busy(shared / ".plumewise-state.lock"));
    // The refused writer let go of its project lock again.
    WriterLease::acquire(dir_.path() / "two", dir_.path() / "own-skills", "global add").release();
}

TEST_F(WriterLeaseTest, ProjectRootAsDestinationHoldsBothLocksAndMarkers) {
    WriterLease lease = WriterLease::acquire(root(), root(), "repin content digests");
    lease.name_recovery_folder(root() / ".plumewise/recovery/.tmpAAAAAA");

    // With one folder in both roles the paths still differ: .plumewise/state.lock for the project
    // and .plumewise-state.lock for the destination.
    EXPECT_EQ(lease.lock_paths(),
              (std::vector<fs::path>{root() / ".plumewise" / "state.lock", root() / ".plumewise-state.lock"}));
    EXPECT_TRUE(fs::exists(root() / ".plumewise" / "recovery-required"));
    EXPECT_TRUE(fs::exists(root() / ".plumewise-recovery-required"));
    std::move(lease).release();
}

TEST_F(WriterLeaseTest, DroppedLeaseLeavesMarkersThatBlockWhileTheyNameBackupsNobodyCanRead) {
    {
        // The block ends the lease without release, as an exception would. Its locks go, but the
        // markers stay, so the next attempt reports an interruption and not a busy lock.
        WriterLease dropped = WriterLease::acquire(root(), skills(), "bundle lifecycle");
        dropped.name_recovery_folder(unindexed_backups());
    }
    const std::string marker = read_file(project_marker());

    EXPECT_EQ(acquire_error(skills()), interrupted(project_marker()));
    EXPECT_EQ(read_file(project_marker()), marker);

    // Either marker blocks by itself. Once the project's is deleted, the refusal names the
    // destination's.
    fs::remove(project_marker());
    EXPECT_EQ(acquire_error(skills()), interrupted(skills_marker()));

    fs::remove(skills_marker());
    WriterLease fresh = WriterLease::acquire(root(), skills(), "bundle override");
    fresh.name_recovery_folder(root() / ".plumewise/recovery/.tmpBBBBBB");
    EXPECT_TRUE(read_file(skills_marker()).starts_with(recovery_marker_text("bundle override", root(), skills())));
    std::move(fresh).release();
}

TEST_F(WriterLeaseTest, MarkerLeftInTheDestinationOnlyAddsNoProjectMarker) {
    // Writes by hand what an interrupted writer would leave in the destination, with no
    // counterpart in the project.
    dir_.write("project/skills/.plumewise-recovery-required", recovery_marker_text("remove skills", root(), skills()) +
                                                                  "recovery = " + unindexed_backups().string() + "\n");

    EXPECT_EQ(acquire_error(skills()), interrupted(skills_marker()));
    // A refused writer must not spread the marker to the project, or the project would stay
    // blocked for other destinations too.
    EXPECT_FALSE(fs::exists(project_marker()));
    // Its locks were let go: another project can take the same state folder.
    WriterLease::acquire(root(), dir_.path() / "other-skills", "remove skills").release();
}

TEST_F(WriterLeaseTest, ReleaseAcceptsMarkersDeletedByHand) {
    WriterLease lease = WriterLease::acquire(root(), skills(), "remove skills");
    lease.name_recovery_folder(root() / ".plumewise/recovery/.tmpAAAAAA");
    // A person may clear a marker while the lease is held; release takes a missing file as already
    // done and goes on to the rest.
    fs::remove(skills_marker());
    std::move(lease).release();
    EXPECT_FALSE(fs::exists(project_marker()));
}

TEST_F(WriterLeaseTest, ReleaseThatCannotDeleteAMarkerKeepsItAndTheLaterOnesButFreesTheLocks) {
    WriterLease lease = WriterLease::acquire(root(), skills(), "remove skills");
    lease.name_recovery_folder(root() / ".plumewise/recovery/.tmpAAAAAA");
    fs::remove(project_marker());
    // A directory now stands at the marker's path, and the child inside keeps it from being
    // removed even as an empty directory.
    fs::create_directories(project_marker() / "in-the-way");

    EXPECT_EQ(service_error_text([&] { std::move(lease).release(); }),
              "IO error: " + std::make_error_code(std::errc::is_a_directory).message());
    // Release deletes the project's marker first and stops at the failure, so the destination's is
    // left in place.
    EXPECT_TRUE(fs::exists(skills_marker()));
    // The directory in the way counts as a marker, and getting as far as this message proves that
    // the locks were freed.
    EXPECT_EQ(acquire_error(skills()), interrupted(project_marker()));
}

TEST_F(WriterLeaseTest, LeaseThatRequiresRecoveryKeepsItsMarkersWhenReleased) {
    WriterLease lease = WriterLease::acquire(root(), skills(), "remove skills");
    lease.name_recovery_folder(unindexed_backups());
    // From here on release refuses, although both marker files could be deleted: the backups they
    // name are still needed.
    lease.require_recovery();

    EXPECT_EQ(service_error_text([&] { std::move(lease).release(); }), interrupted(project_marker()));
    EXPECT_TRUE(fs::exists(project_marker()));
    EXPECT_TRUE(fs::exists(skills_marker()));
    EXPECT_EQ(acquire_error(skills()), interrupted(project_marker()));
}

TEST_F(WriterLeaseTest, EnsureForBorrowsACoveringLeaseAndAcquiresWithoutOne) {
    LeaseHold owned = WriterLease::ensure_for(root(), skills(), "install bundles and skills", nullptr);
    EXPECT_TRUE(owned.owned());
    owned.lease().name_recovery_folder(root() / ".plumewise/recovery/.tmpAAAAAA");

    // The existing lease covers the same project and destination, so it is lent out. Acquiring
    // anew would run into the lock that this very process holds.
    LeaseHold borrowed = WriterLease::ensure_for(root(), skills(), "restore overrides", &owned.lease());
    EXPECT_FALSE(borrowed.owned());
    EXPECT_EQ(&borrowed.lease(), &owned.lease());
    // Releasing a borrowed hold leaves the lease to its owner: it stays armed, and the markers
    // still name the owner's operation rather than "restore overrides".
    std::move(borrowed).release();
    EXPECT_TRUE(owned.lease().armed());
    EXPECT_TRUE(read_file(project_marker()).starts_with(recovery_marker_text("install bundles and skills", root(), skills())));

    std::move(owned).release();
    EXPECT_FALSE(fs::exists(project_marker()));
}

TEST_F(WriterLeaseTest, EnsureForRefusesALeaseForAnotherDestination) {
    WriterLease lease = WriterLease::acquire(root(), skills(), "remove skills");
    lease.name_recovery_folder(root() / ".plumewise/recovery/.tmpAAAAAA");

    // A supplied lease that does not fit is an error; ensure_for does not fall back to acquiring a
    // second one.
    EXPECT_EQ(service_error_text([&] { WriterLease::ensure_for(root(), dir_.path() / "other", "remove skills", &lease); }),
              "Invalid operation: The supplied writer lease does not cover this project and destination");
    // The refusal leaves the supplied lease as it was, still armed and still holding the project
    // lock.
    EXPECT_TRUE(lease.armed());
    EXPECT_EQ(acquire_error(skills()), busy(project_lock()));
    std::move(lease).release();
}

TEST_F(WriterLeaseTest, FolderThatCannotBeCreatedFailsWithNothingLocked) {
    // A regular file takes the place of a parent folder, so creating "skills" below it fails with
    // not_a_directory.
    const fs::path blocker = dir_.write("blocker", "a file");
    EXPECT_EQ(service_error_text([&] { WriterLease::acquire(root(), blocker / "skills", "remove skills"); }),
              "IO error: " + std::make_error_code(std::errc::not_a_directory).message());
    // The same project can be taken straight away, so the failed attempt left no project lock
    // behind.
    WriterLease::acquire(root(), skills(), "remove skills").release();
}

}  // namespace
}  // namespace plumewise::core::project_state
