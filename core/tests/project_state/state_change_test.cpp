/*
 * Exercises undo_failed_change, which ends a change that broke off halfway, with the restore
 * working and with it blocked. The tests take a writer lease, let FileRollback back up the old
 * manifest under it, spoil the manifest, then hand journal and lease hold over together. What
 * counts afterwards is read from disk and from a further writer on the same project: its outcome
 * tells whether the locks were freed and whether the markers still lead to usable backups.
 */
#include "plumewise/core/project_state/state_change.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "../model/service_error_text.hpp"
#include "plumewise/testing/scratch_dir.hpp"
#include "project_fixture.hpp"

namespace plumewise::core::project_state {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using test::service_error_text;

class UndoFailedChangeTest : public test::ProjectFixture {
protected:
    fs::path project_marker() const { return root() / ".plumewise" / "recovery-required"; }

    // The manifest is written before the capture because its text at that moment is what a restore
    // puts back. Passing the lease ties the backup folder to that lease's markers.
    FileRollback capture_manifest(WriterLease& lease) {
        write("skill-project.toml", "old manifest");
        return FileRollback::capture(root(), skills(), {}, std::nullopt, &lease);
    }
    /// Leaves the manifest's place holding what no restore clears.
    void make_the_restore_fail() {
        // A FIFO takes over the manifest's name. The regular file has to go first, since mkfifo
        // fails on a path that exists.
        fs::remove(root() / "skill-project.toml");
        ASSERT_EQ(::mkfifo((root() / "skill-project.toml").c_str(), 0600), 0);
    }
    // Releases at once, so "(no error)" means that both acquire and release worked, and a second
    // call does not meet the first one's locks.
    std::string next_writer_error() const {
        return service_error_text([&] { WriterLease::acquire(root(), skills(), "remove skills").release(); });
    }
    std::string interrupted() const {
        return "Invalid operation: A previous Plumewise mutation was interrupted; inspect '" +
               project_marker().string() + "' before changing managed state";
    }
    /// The next writer tries the restore again, fails on the same obstacle and says what puts the
    /// backups back once it is gone; after that it does.
    void expect_next_writer_to_restore_once_unblocked() const {
        const std::string refusal = next_writer_error();
        EXPECT_TRUE(refusal.starts_with(interrupted() + "; putting back its backups in '")) << refusal;
        EXPECT_NE(refusal.find("`plumewise project install`"), std::string::npos) << refusal;
        // Clearing the FIFO is the one thing done by hand; the acquire in the next call does the
        // restoring.
        fs::remove(root() / "skill-project.toml");
        EXPECT_EQ(next_writer_error(), "(no error)");
        EXPECT_EQ(read_file(root() / "skill-project.toml"), "old manifest");
        EXPECT_FALSE(fs::exists(project_marker()));
        EXPECT_TRUE(backup_folders().empty());
    }
};

TEST_F(UndoFailedChangeTest, RestoredChangeReleasesAnOwnedLease) {
    LeaseHold hold = WriterLease::ensure_for(root(), skills(), "remove skills", nullptr);
    FileRollback journal = capture_manifest(hold.lease());
    write("skill-project.toml", "half-written change");

    undo_failed_change(std::move(journal), std::move(hold));

    EXPECT_EQ(read_file(root() / "skill-project.toml"), "old manifest");
    EXPECT_FALSE(fs::exists(project_marker()));
    EXPECT_TRUE(backup_folders().empty());
    EXPECT_EQ(next_writer_error(), "(no error)");
}

TEST_F(UndoFailedChangeTest, FailedRestoreKeepsTheMarkersAndBackupsOfAnOwnedLease) {
    LeaseHold hold = WriterLease::ensure_for(root(), skills(), "remove skills", nullptr);
    FileRollback journal = capture_manifest(hold.lease());
    // Folder and marker text are noted now, because the journal is moved away below.
    const fs::path backup = journal.backup_dir();
    const std::string marker = read_file(project_marker());
    make_the_restore_fail();

    EXPECT_THROW(undo_failed_change(std::move(journal), std::move(hold)), RestoreError);

    EXPECT_EQ(read_file(project_marker()), marker);
    EXPECT_EQ(read_file(backup / "2.file"), "old manifest");
    expect_next_writer_to_restore_once_unblocked();
}

TEST_F(UndoFailedChangeTest, FailedRestoreUnderABorrowedLeaseStopsItsOwnerFromReleasingIt) {
    WriterLease owner = WriterLease::acquire(root(), skills(), "bundle lifecycle");
    FileRollback journal = capture_manifest(owner);
    make_the_restore_fail();

    // The hold made here borrows the owner's lease, so the failure has to be recorded on the owner
    // itself and outlive the hold.
    EXPECT_THROW(undo_failed_change(std::move(journal),
                                    WriterLease::ensure_for(root(), skills(), "restore overrides", &owner)),
                 RestoreError);
    EXPECT_TRUE(owner.recovery_required());
    EXPECT_EQ(service_error_text([&] { WriterLease::ensure_for(root(), skills(), "restore overrides", &owner); }),
              interrupted());
    // The refused release still frees the locks: the writer below is told of the interruption, not
    // of a busy lock.
    EXPECT_EQ(service_error_text([&] { std::move(owner).release(); }), interrupted());

    EXPECT_TRUE(fs::exists(project_marker()));
    EXPECT_EQ(backup_folders().size(), 1u);
    expect_next_writer_to_restore_once_unblocked();
}

}  // namespace
}  // namespace plumewise::core::project_state
