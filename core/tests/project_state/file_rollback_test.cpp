/*
 * Captures the prior state of a scratch project, changes the tree, then checks what comes back
 * when the journal restores, is dropped or fails. A capture records the manifest, the lock, the
 * bundle history, the bundles folder and the named skill folders, and keeps their contents in
 * numbered backups below the project's recovery folder. It has to run before the change, because
 * the backups are the sole source for a restore. `restore_all` is called on a moved journal and
 * uses it up. Backups go after a successful restore or a normal scope exit, and stay when a
 * restore fails or an exception unwinds the journal.
 */
#include "plumewise/core/project_state/file_rollback.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "../model/service_error_text.hpp"
#include "plumewise/testing/scratch_dir.hpp"
#include "plumewise/testing/tree_snapshot.hpp"
#include "plumewise/core/project_state/recovery_index.hpp"
#include "project_fixture.hpp"

namespace plumewise::core::project_state {
namespace {

namespace fs = std::filesystem;
using Kind = PriorState::Kind;
using testing::read_file;
using test::service_error_text;
using testing::tree_snapshot;

class FileRollbackTest : public test::ProjectFixture {
protected:
    // Passes ids on as given, unsorted and with repeats, so that ordering and deduplication are
    // left to the capture. No lease is handed over, so these captures have no markers to update.
    FileRollback capture(std::vector<std::string> ids, std::optional<fs::path> extra = std::nullopt) {
        return FileRollback::capture(root(), skills(), ids, extra);
    }
};

// Puts one path of each kind in place, then checks the journal, the index on disk and the backup
// files against each other.
TEST_F(FileRollbackTest, RecordsEachKindInPathOrderWithItsBackup) {
    write("skill-project.toml", "[dependencies]\n");
    write(".plumewise/bundles/b.zip", "zip");
    write("skills/pdf/SKILL.md", "pdf skill");
    write("outside/linked/SKILL.md", "linked skill");
    fs::create_directories(skills() / "team");
    fs::create_directory_symlink(root() / "outside" / "linked", skills() / "team" / "linked");

    // "pdf" is asked for twice and the extra path is the lock, which a capture journals anyway;
    // each must still yield one entry.
    const FileRollback journal = capture({"team/linked", "pdf", "pdf"}, root() / "skills.lock");

    std::vector<std::pair<fs::path, Kind>> recorded;
    for (const JournalEntry& entry : journal.entries()) recorded.emplace_back(entry.path, entry.prior.kind);
    // Paths compare component by component, so "skills/pdf" precedes "skills.lock": the component
    // "skills" is a prefix of "skills.lock". Compared as plain strings the order would flip, since
    // '.' sorts before '/'.
    const std::vector<std::pair<fs::path, Kind>> expected = {
        {root() / ".plumewise" / "bundle-history.toml", Kind::Absent},
        {root() / ".plumewise" / "bundles", Kind::Directory},
        {root() / "skill-project.toml", Kind::File},
        {root() / "skills" / "pdf", Kind::Directory},
        {root() / "skills" / "team" / "linked", Kind::Symlink},
        {root() / "skills.lock", Kind::Absent},
    };
    EXPECT_EQ(recorded, expected);

    const fs::path backup = journal.backup_dir();
    EXPECT_EQ(backup.parent_path(), root() / ".plumewise" / "recovery");
    // Backups belong inside the project, where a restore can rename them back; a temporary folder
    // may lie on another file system, across which a rename fails.
    EXPECT_TRUE(fs::is_empty(temp_dir()));
    EXPECT_EQ(backup.filename().string().substr(0, 4), ".tmp");
    // Four characters of ".tmp" and six more that make the name unique.
    EXPECT_EQ(backup.filename().string().size(), 10u);
    // Owner-only access keeps other users from reading copies of files whose own modes may be
    // private.
    EXPECT_EQ((fs::status(backup).permissions() & fs::perms::all), fs::perms::owner_all);
    // The index reads back as the journal, so that a later writer can put the backups back.
    const std::optional<RecoveryIndex> index = read_recovery_index(backup);
    ASSERT_TRUE(index);
    EXPECT_FALSE(index->restore_begun);
    ASSERT_EQ(index->entries.size(), journal.entries().size());
    // The index must match entry by entry, since position ties an entry to its numbered backup.
    // The size assertion above keeps both subscripts in range.
    for (std::size_t i = 0; i < index->entries.size(); ++i) {
        const PriorState& read = index->entries[i].prior;
        const PriorState& kept = journal.entries()[i].prior;
        EXPECT_EQ(index->entries[i].path, journal.entries()[i].path);
        EXPECT_EQ(std::tie(read.kind, read.backup, read.link_target, read.directory_link, read.mode),
                  std::tie(kept.kind, kept.backup, kept.link_target, kept.directory_link, kept.mode));
    }
    std::map<std::string, std::string> backups = tree_snapshot(backup);
    // The index was checked above; without it the map holds backups alone.
    backups.erase(std::string(kRecoveryIndexFileName));
    // The number is the entry's place in the journal, counted from zero: bundles is 1, the
    // manifest 2, pdf 3 and the link 4. Entries 0 and 5 were absent, so nothing is stored for
    // them. A link is stored as its target text and its kind, not as a copy of what it points to.
    EXPECT_EQ(backups, (std::map<std::string, std::string>{
                                         {"1", "<dir>"},
                                         {"1/b.zip", "zip"},
                                         {"2.file", "[dependencies]\n"},
                                         {"3", "<dir>"},
                                         {"3/SKILL.md", "pdf skill"},
                                         {"4.link-target", (root() / "outside" / "linked").string()},
                                         {"4.link-kind", "directory"},
                                     }));
}

// Unscoped ids, out of order and repeated, among the project's own paths: one path order still.
TEST_F(FileRollbackTest, RecordsUnscopedSkillFoldersInPathOrderAmongTheProjectsPaths) {
    write("skills/pdf/SKILL.md", "pdf skill");
    // Of these ids just "pdf" exists on disk; the others are journaled too, so that a restore can
    // delete them if the change creates them. "skills-notes.txt" sorts after everything below
    // "skills", and before "skills.lock" because '-' precedes '.'.
    const FileRollback journal = capture({"pdf", "docs", "a-b", "docs", "a"}, root() / "skills-notes.txt");

    std::vector<fs::path> recorded;
    for (const JournalEntry& entry : journal.entries()) recorded.push_back(entry.path);
    const std::vector<fs::path> expected = {
        root() / ".plumewise" / "bundle-history.toml",
        root() / ".plumewise" / "bundles",
        root() / "skill-project.toml",
        root() / "skills" / "a",
        root() / "skills" / "a-b",
        root() / "skills" / "docs",
        root() / "skills" / "pdf",
        root() / "skills-notes.txt",
        root() / "skills.lock",
    };
    EXPECT_EQ(recorded, expected);
}

// An entry recorded as absent is an instruction to delete, whereas a recorded file is written
// back.
TEST_F(FileRollbackTest, RestoreDeletesALockThatDidNotExistAndPutsFilesBack) {
    write("skill-project.toml", "old manifest");
    FileRollback journal = capture({});

    write("skill-project.toml", "new manifest");
    write("skills.lock", "created meanwhile");
    write(".plumewise/bundle-history.toml", "history");
    // A restore that succeeds also removes its backup folder, which the last expectation checks.
    std::move(journal).restore_all();

    EXPECT_EQ(read_file(root() / "skill-project.toml"), "old manifest");
    EXPECT_FALSE(fs::exists(root() / "skills.lock"));
    EXPECT_FALSE(fs::exists(root() / ".plumewise" / "bundle-history.toml"));
    EXPECT_TRUE(backup_folders().empty());
}

TEST_F(FileRollbackTest, LinkedSkillFolderComesBackAsTheSameLinkAndIsNeverCopied) {
    write("outside/linked/SKILL.md", "linked skill");
    const fs::path link = skills() / "linked";
    fs::create_directory_symlink(root() / "outside" / "linked", link);
    // This target is relative and leads nowhere, so the capture has to read the link's text
    // without following it, and the restore has to write the same text back.
    fs::create_symlink("relative/target", skills() / "dangling");
    FileRollback journal = capture({"linked", "dangling"});

    fs::remove(link);
    // The link must be gone first: writing through it would change the folder outside and spoil
    // the last expectation.
    write("skills/linked/SKILL.md", "a real folder now");
    fs::remove(skills() / "dangling");
    std::move(journal).restore_all();

    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), root() / "outside" / "linked");
    EXPECT_EQ(fs::read_symlink(skills() / "dangling"), "relative/target");
    EXPECT_EQ(read_file(root() / "outside" / "linked" / "SKILL.md"), "linked skill");
}

TEST_F(FileRollbackTest, RestoreReplacesWhateverStandsNowWithWhatStoodBefore) {
    write("skill-project.toml", "manifest");
    write("skills/pdf/SKILL.md", "v1");
    write("skills/pdf/scripts/run.sh", "run");
    FileRollback journal = capture({"pdf"});
    // Taken after the capture, so that anything it leaves under `.plumewise` counts as present
    // before. The recovery entries are filtered out because a successful restore removes them.
    auto before = tree_snapshot(root());
    std::erase_if(before, [](const auto& entry) { return entry.first.starts_with(".plumewise/recovery"); });

    fs::remove(root() / "skill-project.toml");
    // The restore now has to clear a non-empty folder before the manifest can stand there as a
    // file again.
    write("skill-project.toml/inside", "a folder where the file stood");
    write("skills/pdf/SKILL.md", "v2");
    // An added file must vanish and the deleted scripts folder must return, so the skill folder
    // has to be replaced as a whole; copying the backup over it would leave this file behind.
    write("skills/pdf/new-file", "added");
    fs::remove_all(skills() / "pdf" / "scripts");
    std::move(journal).restore_all();

    EXPECT_EQ(tree_snapshot(root()), before);
}

TEST_F(FileRollbackTest, LinkInsideASkillFolderIsRefusedAndLeavesNoBackup) {
    write("skills/pdf/SKILL.md", "pdf");
    write("secret/key", "k");
    // A skill folder that is itself a link is journaled as one, but a link further down is
    // refused: following it would copy files from outside the folder into the backup.
    fs::create_directory_symlink(root() / "secret", skills() / "pdf" / "escape");

    EXPECT_EQ(service_error_text([&] { capture({"pdf"}); }),
              "Validation error: Symbolic links are not permitted inside managed directories: " +
                  (skills() / "pdf" / "escape").string());
    // The refusal comes while the backup is being made, so the capture must remove its unfinished
    // folder before the error leaves it.
    EXPECT_TRUE(backup_folders().empty());
}

TEST_F(FileRollbackTest, CaptureRefusesWhatIsNeitherFileFolderNorLink) {
    fs::create_directories(root());
    // A pipe is a useful probe because opening one to read blocks until a writer appears; the
    // capture has to judge the type before it tries to copy.
    ASSERT_EQ(::mkfifo((root() / "skills.lock").c_str(), 0600), 0);

    EXPECT_EQ(service_error_text([&] { capture({}); }),
              "Validation error: Unsupported managed path: " + (root() / "skills.lock").string());
    EXPECT_TRUE(backup_folders().empty());
}

TEST_F(FileRollbackTest, BadSkillIdFailsBeforeAnyBackupIsMade) {
    // An id becomes a path below the skills folder, so ".." would lead out of it.
    EXPECT_EQ(service_error_text([&] { capture({"../escape"}); }),
              "Validation error: Skill ID must be 'name' or 'scope/name' using only alphanumeric, dash, or "
              "underscore characters");
    EXPECT_TRUE(backup_folders().empty());
}

TEST_F(FileRollbackTest, FailedRestoreStopsAndKeepsItsBackups) {
    write("skill-project.toml", "old manifest");
    write(".plumewise/bundles/b.zip", "zip");
    write("skills/pdf/SKILL.md", "v1");
    FileRollback journal = capture({"pdf"});
    const fs::path backup = journal.backup_dir();

    write("skill-project.toml", "new manifest");
    write("skills/pdf/SKILL.md", "v2");
    // The bundles folder's backup now holds a link, which no restore copies; the walk stops there.
    const fs::path planted = backup / "1" / "planted";
    // Folder "1" belongs to the bundles entry, which sits between the absent history at 0 and the
    // manifest at 2.
    fs::create_symlink("/etc", planted);

    try {
        std::move(journal).restore_all();
        // `FAIL` returns from the test and throws nothing, so the handler below does not swallow
        // it.
        FAIL() << "restore succeeded";
    } catch (const RestoreError& error) {
        // The error carries both the cause and the folder a person needs to finish the restore by
        // hand.
        EXPECT_EQ(error.backup_dir(), backup);
        EXPECT_EQ(std::string(error.what()),
                  std::string(error.error().what()) + "; recovery inputs retained at " + backup.string());
        EXPECT_EQ(std::string(error.error().what()),
                  "Validation error: Symbolic links are not permitted inside managed directories: " + planted.string());
    }
    // Entries go back last to first: pdf (3) and the manifest (2) are restored before bundles (1)
    // fails. The bundles backup must therefore survive with its contents.
    EXPECT_EQ(read_file(root() / "skills" / "pdf" / "SKILL.md"), "v1");
    EXPECT_EQ(read_file(root() / "skill-project.toml"), "old manifest");
    EXPECT_EQ(read_file(backup / "1" / "b.zip"), "zip");
    EXPECT_EQ(backup_folders(), std::vector<fs::path>{backup});
}

TEST_F(FileRollbackTest, BackupsGoWithTheJournalUnlessAnExceptionDropsIt) {
    write("skill-project.toml", "manifest");
    { const FileRollback journal = capture({}); }
    // Leaving the scope normally means the change is kept, so the backups are dropped without
    // being restored.
    EXPECT_TRUE(backup_folders().empty());
    EXPECT_FALSE(fs::exists(project_recovery_folder(root()))) << "the recovery folder goes with its last backups";

    try {
        // The journal is destroyed during unwinding, before the handler runs. It restores nothing
        // itself but leaves its backups for a later recovery.
        const FileRollback journal = capture({});
        throw std::runtime_error("the change failed half-way");
    } catch (const std::runtime_error&) {
    }
    // Has to be an assertion, since `front()` on an empty vector is undefined.
    ASSERT_EQ(backup_folders().size(), 1u);
    EXPECT_EQ(read_file(backup_folders().front() / "2.file"), "manifest");
}

TEST_F(FileRollbackTest, RestoredFilesKeepTheirModeAndLinkedFilesAreReplacedInPlace) {
    write("skill-project.toml", "private manifest");
    // Mode 0600 here and 0740 on the lock differ from usual defaults, so a restore that forgot
    // modes would show.
    fs::permissions(root() / "skill-project.toml", fs::perms::owner_read | fs::perms::owner_write);
    write("skills.lock", "lock");
    fs::permissions(root() / "skills.lock", fs::perms::owner_all | fs::perms::group_read);
    FileRollback journal = capture({});

    write("skill-project.toml", "changed");
    fs::permissions(root() / "skill-project.toml", fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    fs::remove(root() / "skills.lock");
    // Writing the old text through this link would create "elsewhere.lock" and leave the link
    // standing. The checks below rule out both, so the link itself has to be replaced.
    fs::create_symlink("elsewhere.lock", root() / "skills.lock");  // a link where the file stood
    std::move(journal).restore_all();

    EXPECT_EQ(read_file(root() / "skill-project.toml"), "private manifest");
    EXPECT_EQ(fs::status(root() / "skill-project.toml").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(fs::is_symlink(root() / "skills.lock"));
    EXPECT_EQ(read_file(root() / "skills.lock"), "lock");
    EXPECT_EQ(fs::status(root() / "skills.lock").permissions() & fs::perms::all, fs::perms::owner_all | fs::perms::group_read);
    EXPECT_FALSE(fs::exists(root() / "elsewhere.lock"));
}

TEST_F(FileRollbackTest, TheLeaseMarkersNameTheBackupFolderFromTheFirstCapture) {
    write("skill-project.toml", "manifest");
    WriterLease lease = WriterLease::acquire(root(), skills(), "remove skills");
    // The part of a marker that is the same before and after a capture; the capture adds just the
    // recovery line.
    const std::string fixed = recovery_marker_text("remove skills", root(), skills());
    {
        // Handing over the lease lets the capture name its backup folder in the markers, which is
        // how the next writer finds it after a crash.
        const FileRollback journal = FileRollback::capture(root(), skills(), {}, std::nullopt, &lease);
        for (const fs::path& marker : lease.marker_paths()) {
            EXPECT_EQ(read_file(marker), fixed + "recovery = " + journal.backup_dir().string() + "\n") << marker;
        }
        EXPECT_EQ(journal.backup_dir().parent_path(), project_recovery_folder(root()));
    }
    // The journal's scope has closed by now, so its backups are gone before the markers are given
    // up. In the other order a crash in between would leave backups that no marker names.
    std::move(lease).release();
    EXPECT_FALSE(fs::exists(project_recovery_folder(root())));
}

TEST_F(FileRollbackTest, CoversOnlyTheProjectAndSkillFoldersItJournaled) {
    write("skills/pdf/SKILL.md", "pdf skill");
    // "team/lint" does not exist on disk, yet its absence is journaled, so it counts as covered.
    FileRollback journal = capture({"pdf", "team/lint"}, root() / "extra.txt");
    const struct {
        std::vector<std::string> ids;
        // No ids asks about the project's own paths alone, which a capture includes. Repeats and
        // order do not matter, but a single unknown id makes the answer false. "team" is not
        // covered by "team/lint": ids match whole, not by prefix.
        bool covered;
    } cases[] = {
        {{}, true},
        {{"pdf"}, true},
        {{"team/lint", "pdf"}, true},
        {{"pdf", "pdf"}, true},
        {{"docs"}, false},
        {{"pdf", "docs"}, false},
        {{"team"}, false},
    };
    for (const auto& [ids, covered] : cases) {
        EXPECT_EQ(journal.covers(root(), skills(), ids), covered) << ::testing::PrintToString(ids);
    }
    EXPECT_FALSE(journal.covers(root() / "other", skills(), std::vector<std::string>{"pdf"}))
        << "another project's manifest and lock";
    EXPECT_FALSE(journal.covers(root(), skills() / "other", std::vector<std::string>{"pdf"}))
        << "another destination's folders";
    // A malformed id is an error and not a plain "not covered", even beside one that is covered.
    EXPECT_THROW((void)journal.covers(root(), skills(), std::vector<std::string>{"pdf", "../pdf"}), ServiceError)
        << "an id the capture would refuse";
}

}  // namespace
}  // namespace plumewise::core::project_state
