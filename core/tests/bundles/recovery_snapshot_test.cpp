/*
 * Runs the bundle recovery snapshot through its whole life on a scratch project. Skill folders and
 * single files are copied aside, the project is changed, and the snapshot is then restored or
 * discarded. The fixture holds one writer lease that the snapshots are recorded in, so the tests
 * can read its marker files as well as the recovery folder. A snapshot has to be taken before the
 * change, because its map also notes which destinations did not exist yet. Failures while taking
 * and while restoring are checked separately, since the first leaves no folder and the second
 * keeps it.
 */
#include "plumewise/core/bundles/recovery_snapshot.hpp"

#include <gtest/gtest.h>

#include "../model/service_error_text.hpp"
#include "plumewise/core/project_state/file_rollback.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::bundles {
namespace {

namespace fs = std::filesystem;
using core::test::service_error_text;

// Member order matters here: lease_ is initialised from root() and skills(), which read scratch_,
// so scratch_ has to be declared first. Destruction runs the other way round, and the lease goes
// before the folder it belongs to.
class RecoverySnapshotTest : public ::testing::Test {
protected:
    fs::path root() const { return scratch_.path() / "project"; }
    fs::path skills() const { return root() / "skills"; }
    fs::path recovery() const { return root() / ".plumewise/recovery"; }
    fs::path write(const fs::path& relative, const std::string& content) const {
        return scratch_.write(fs::path("project") / relative, content);
    }
    // A recovery folder that does not exist counts as no snapshots, because directory_iterator
    // would throw on it. The order of the result is unspecified, so callers compare it only when
    // they expect one entry or none.
    std::vector<fs::path> snapshot_folders() const {
        std::vector<fs::path> folders;
        if (!fs::exists(recovery())) return folders;
        for (const auto& entry : fs::directory_iterator(recovery())) folders.push_back(entry.path());
        return folders;
    }
    BundleRecoverySnapshot snapshot(const std::vector<std::string>& ids, const std::vector<fs::path>& files) {
        return write_bundle_recovery_map(skills(), ids, files, recovery(), lease_);
    }

    testing::ScratchDir scratch_;
    project_state::WriterLease lease_ = project_state::WriterLease::acquire(root(), skills(), "bundle add");
};

TEST_F(RecoverySnapshotTest, RestorePutsBackWhatExistedAndRemovesWhatTheChangeCreated) {
    write("skills/acme/lint/SKILL.md", "# lint\n");
    const fs::path manifest = write("skill-project.toml", "[dependencies]\n");
    // The lock file is named but not written, so the snapshot meets a file destination that does
    // not exist yet.
    const fs::path lock = root() / "skills.lock";
    const fs::path history = write(".plumewise/bundle-history.toml", "[releases]\n");

    // "fresh" has no folder and skills.lock no file. Both still go into the map, with a null
    // backup, which is how the restore knows to delete them later.
    const BundleRecoverySnapshot taken = snapshot({"acme/lint", "fresh"}, {manifest, lock, history});

    ASSERT_EQ(snapshot_folders(), std::vector<fs::path>{taken.folder});
    // The name is ".tmp" followed by six more characters, which makes the ten counted below.
    EXPECT_EQ(taken.folder.filename().string().rfind(".tmp", 0), 0u);
    EXPECT_EQ(taken.folder.filename().string().size(), 10u);
    // Skills come first in the order of the ids, then files in the order given. A file's backup
    // name is its position in that list, not a running count of copies: manifest is 0, the absent
    // lock uses up 1, and history is therefore "files/2".
    EXPECT_EQ(testing::read_file(taken.folder / "recovery-map.json"),
              "[\n"
              "  {\n    \"kind\": \"skill\",\n    \"destination\": \"" + (skills() / "acme/lint").string() +
                  "\",\n    \"backup\": \"skills/acme/lint\"\n  },\n"
              "  {\n    \"kind\": \"skill\",\n    \"destination\": \"" + (skills() / "fresh").string() +
                  "\",\n    \"backup\": null\n  },\n"
              "  {\n    \"kind\": \"file\",\n    \"destination\": \"" + manifest.string() +
                  "\",\n    \"backup\": \"files/0\"\n  },\n"
              "  {\n    \"kind\": \"file\",\n    \"destination\": \"" + lock.string() +
                  "\",\n    \"backup\": null\n  },\n"
              "  {\n    \"kind\": \"file\",\n    \"destination\": \"" + history.string() +
                  "\",\n    \"backup\": \"files/2\"\n  }\n"
              "]");
    std::vector<std::string> copies;
    for (const auto& entry : fs::directory_iterator(taken.folder / "files")) copies.push_back(entry.path().filename());
    // Directory iteration has no fixed order, so the names are sorted before they are compared.
    std::sort(copies.begin(), copies.end());
    EXPECT_EQ(copies, (std::vector<std::string>{"0", "2"}));

    // The change: edits, removals and new content everywhere.
    fs::remove_all(skills() / "acme/lint");
    // This file was not in the snapshot. It shows that a restore replaces the skill folder as a
    // whole and does not merge the old files into the new ones.
    write("skills/acme/lint/other.md", "# replaced\n");
    write("skills/fresh/SKILL.md", "# created by the change\n");
    write("skill-project.toml", "[bundles]\n");
    write("skills.lock", "created\n");
    fs::remove(history);

    restore_bundle_recovery(taken);

    EXPECT_EQ(testing::read_file(skills() / "acme/lint/SKILL.md"), "# lint\n");
    EXPECT_FALSE(fs::exists(skills() / "acme/lint/other.md"));
    EXPECT_FALSE(fs::exists(skills() / "fresh"));
    EXPECT_EQ(testing::read_file(manifest), "[dependencies]\n");
    EXPECT_FALSE(fs::exists(lock));
    EXPECT_EQ(testing::read_file(history), "[releases]\n");
    // A restore that succeeds also removes its own snapshot folder.
    EXPECT_TRUE(snapshot_folders().empty());
}

TEST_F(RecoverySnapshotTest, TheHeldLeaseNamesEverySnapshotUntilItIsGone) {
    // With no ids and no files a snapshot still gets a folder of its own, which is enough to test
    // the marker text.
    const BundleRecoverySnapshot first = snapshot({}, {});
    const BundleRecoverySnapshot second = snapshot({}, {});
    ASSERT_EQ(lease_.marker_paths().size(), 2u);
    // Both marker files carry the same text: the usual header, then one recovery line for each
    // snapshot in the order they were taken.
    for (const fs::path& marker : lease_.marker_paths()) {
        EXPECT_EQ(testing::read_file(marker), project_state::recovery_marker_text("bundle add", root(), skills()) +
                                                  "recovery = " + first.folder.string() + "\nrecovery = " +
                                                  second.folder.string() + "\n");
    }
    discard_bundle_recovery(first);
    discard_bundle_recovery(second);
    EXPECT_TRUE(snapshot_folders().empty());

    // A lent lease is written through as well.
    project_state::LeaseHold lent = project_state::WriterLease::ensure_for(root(), skills(), "bundle override", &lease_);
    const BundleRecoverySnapshot third = write_bundle_recovery_map(skills(), {}, {}, recovery(), lent.lease());
    // Writing through the lent lease shows up in the marker of lease_ itself. Only the end of the
    // text is compared, so the test does not fix what happens to the lines of the two discarded
    // snapshots.
    EXPECT_TRUE(testing::read_file(lease_.marker_paths().front()).ends_with("recovery = " + third.folder.string() + "\n"));
}

TEST_F(RecoverySnapshotTest, AFailedSnapshotLeavesNothingBehind) {
    write("skills/pdf/SKILL.md", "# pdf\n");
    // The link is refused for being a link, so it does not matter whether its target exists on the
    // machine.
    fs::create_symlink("/etc/hostname", skills() / "pdf/host");
    EXPECT_EQ(service_error_text([&] { snapshot({"pdf"}, {}); }),
              "Validation error: Symbolic links are not permitted in bundle members: " +
                  (skills() / "pdf/host").string());
    EXPECT_TRUE(service_error_text([&] { snapshot({"Not An Id"}, {}); }).starts_with("Validation error: Skill ID"));
    EXPECT_TRUE(snapshot_folders().empty());
}

TEST_F(RecoverySnapshotTest, AFailedRestoreKeepsTheSnapshotAndSaysWhere) {
    write("skills/pdf/SKILL.md", "# pdf\n");
    const BundleRecoverySnapshot taken = snapshot({"pdf"}, {});
    fs::remove_all(skills() / "pdf");
    // The folder had to be removed first, since a file cannot be written where a directory stands.
    // The restore must clear the destination before putting the backup back, and it refuses to
    // clear something that is not a directory.
    write("skills/pdf", "a file where the folder stood\n");

    try {
        restore_bundle_recovery(taken);
        // ADD_FAILURE records the failure without throwing, so the handler below cannot swallow
        // it.
        ADD_FAILURE() << "the restore succeeded";
    } catch (const project_state::RestoreError& failure) {
        EXPECT_EQ(std::string(failure.what()),
                  "Validation error: Refusing to remove non-directory skill destination: " +
                      (skills() / "pdf").string() + "; recovery inputs retained at " + taken.folder.string());
        EXPECT_EQ(failure.backup_dir(), taken.folder);
    }
    // The copied content and the map both survive the failed restore, so the skill can still be
    // recovered from the folder named in the message.
    EXPECT_EQ(testing::read_file(taken.folder / "skills/pdf/SKILL.md"), "# pdf\n");
    EXPECT_TRUE(fs::exists(taken.folder / "recovery-map.json"));
}

}  // namespace
}  // namespace plumewise::core::bundles
