// What the next writer does with the markers of a change that died: clear the ones that name no
// backups, put back the ones that do, and refuse only what it cannot undo or trust.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../model/service_error_text.hpp"
#include "plumewise/core/project_state/file_rollback.hpp"
#include "plumewise/core/project_state/recovery_folder.hpp"
#include "plumewise/core/project_state/recovery_index.hpp"
#include "plumewise/core/project_state/writer_lease.hpp"
#include "plumewise/testing/forked_child.hpp"
#include "plumewise/testing/scratch_dir.hpp"
#include "plumewise/testing/tree_snapshot.hpp"
#include "project_fixture.hpp"

namespace plumewise::core::project_state {
namespace {

namespace fs = std::filesystem;
using test::service_error_text;
using testing::read_file;
using testing::tree_snapshot;

using test::kOperation;

// Takes a full path, unlike the fixture's `write`, and needs the parent folder to exist. The
// temporary stream closes at the end of the statement, so the text is on disk when the function
// returns.
void overwrite(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::trunc) << text; }

// Identifies a file across a rename, which keeps the inode, while a copy gets a new one. Zero
// stands for a failed `stat`.
ino_t inode_of(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Builds the state a dead writer leaves, lets another writer acquire the lease, and compares the
// tree with the one before. Leftovers come either from hand-written markers or from a real change
// that a child process abandons.
class InterruptedChangeTest : public test::ProjectFixture {
protected:
    fs::path project_marker() const { return root() / ".plumewise" / "recovery-required"; }
    fs::path skills_marker() const { return skills() / ".plumewise-recovery-required"; }
    std::string fixed_lines() const { return recovery_marker_text(kOperation, root(), skills()); }
    // Just the opening of the refusal; callers compare with `starts_with` because the reason for
    // refusing may follow.
    std::string interrupted() const {
        return "Invalid operation: A previous Plumewise mutation was interrupted; inspect '" + project_marker().string() +
               "' before changing managed state";
    }
    // Both markers get the same text, as one lease covers the project and its skills folder.
    void leave_markers(const std::string& text) const {
        write(".plumewise/recovery-required", text);
        write("skills/.plumewise-recovery-required", text);
    }
    // Recovery happens inside `acquire`, so taking the lease and releasing it at once is enough to
    // trigger it. Gives "(no error)" when nothing was thrown, otherwise the error's text.
    std::string next_writer() const {
        return service_error_text([&] { WriterLease::acquire(root(), skills(), kOperation).release(); });
    }
    /// The project before the change: a manifest, no lock, one skill.
    void write_before() const {
        // The mode is set to 0640 explicitly, which the umask does not affect, so that a test can
        // tell whether recovery brought it back.
        write("skill-project.toml", "before");
        write("skills/pdf/SKILL.md", "pdf before");
        ::chmod((root() / "skill-project.toml").c_str(), 0640);
    }
    /// A change to "pdf" and a new "docx", killed half-way in a child process: its journal and
    /// markers stay as the kill left them. Returns the backup folder the markers name.
    fs::path kill_a_change_half_way() const {
        // A separate process is needed because `_exit` skips destructors; in this process the
        // journal and the lease would clean up after themselves when the scope ends.
        const pid_t child = testing::fork_child([&] {
            WriterLease lease = WriterLease::acquire(root(), skills(), kOperation);
            const std::vector<std::string> ids = {"docx", "pdf"};
            const FileRollback journal = FileRollback::capture(root(), skills(), ids, std::nullopt, &lease);
            write("skill-project.toml", "half");
            // The lock and docx did not exist before, so undoing the change means deleting them,
            // while the manifest and pdf need their old contents.
            write("skills.lock", "half");
            write("skills/pdf/SKILL.md", "pdf half");
            write("skills/docx/SKILL.md", "docx half");
            ::_exit(0);  // as a kill would: nothing is undone or cleaned up
            return 0;
        });
        // The child must have ended before its files are looked at.
        EXPECT_EQ(testing::wait_for(child), 0);
        std::vector<fs::path> folders = backup_folders();
        // An expectation rather than an assertion, since a fatal assertion cannot be used in a
        // function that returns a value; hence the guard against an empty list below.
        EXPECT_EQ(folders.size(), 1u);
        return folders.empty() ? fs::path() : folders.front();
    }
    // The tree without Plumewise's own files. The prefixes also hide unfinished temporary files
    // such as ".plumewise-tmp-AbC123", so a test that cares about those has to check them
    // separately.
    std::map<std::string, std::string> managed() const {
        std::map<std::string, std::string> state = tree_snapshot(root());
        std::erase_if(state, [](const auto& entry) {
            return entry.first.starts_with(".plumewise") || entry.first.starts_with("skills/.plumewise");
        });
        return state;
    }
};

// Markers that name nothing a restore could use: nothing was captured, so nothing was changed
// under them, and the next writer clears them.
TEST_F(InterruptedChangeTest, MarkersThatNameNoBackupsAreCleared) {
    // The texts are functions because some cases also create the folder they name, which has to
    // happen inside the loop.
    const struct {
        const char* name;
        std::function<std::string()> marker_text;
    } cases[] = {
        {"no recovery line", [&] { return fixed_lines(); }},
        {"a missing folder", [&] { return fixed_lines() + "recovery = " + (root() / ".plumewise/recovery/.tmpGONE00").string() + "\n"; }},
        {"an empty folder",
         [&] {
             fs::create_directories(root() / ".plumewise/recovery/.tmpEMPTY0");
             return fixed_lines() + "recovery = " + (root() / ".plumewise/recovery/.tmpEMPTY0").string() + "\n";
         }},
        {"an empty folder of another project",
         [&] {
             // This folder lies outside the project and the markers name another one. The markers
             // may be cleared, since an empty folder holds nothing to restore, but the folder
             // itself must stay.
             fs::create_directories(dir_.path() / "elsewhere");
             return recovery_marker_text(kOperation, "/other", "/other/skills") + "recovery = " +
                    (dir_.path() / "elsewhere").string() + "\n";
         }},
    };
    // The rounds share one project without a reset: a marker left over from one case would disturb
    // the next.
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        write_before();
        const auto before = managed();
        leave_markers(each.marker_text());

        EXPECT_EQ(next_writer(), "(no error)");

        EXPECT_FALSE(fs::exists(project_marker()));
        EXPECT_FALSE(fs::exists(skills_marker()));
        EXPECT_FALSE(fs::exists(project_recovery_folder(root())));
        EXPECT_EQ(managed(), before);
    }
    EXPECT_TRUE(fs::is_directory(dir_.path() / "elsewhere")) << "a folder outside the project is never removed";
}

TEST_F(InterruptedChangeTest, BackupsOfAKilledChangeArePutBackByRenameWithTheirModes) {
    write_before();
    const auto before = managed();
    const fs::path backups = kill_a_change_half_way();
    // Checks the setup first: had the markers named no backups, the next writer would simply clear
    // them and the half-made change would stay.
    ASSERT_TRUE(read_file(project_marker()).ends_with("recovery = " + backups.string() + "\n"));
    // Read before recovery, since the backup will have moved from this path afterwards.
    const ino_t manifest_backup = inode_of(backups / "2.file");
    // What the change was writing when it died.
    write(".plumewise-tmp-AbC123", "partial");
    // With the partial file above, this stands for work that no journal entry mentions; recovery
    // has to find both by name.
    fs::create_directories(skills() / ".plumewise-install-XyZ789/skill");

    EXPECT_EQ(next_writer(), "(no error)");

    EXPECT_EQ(managed(), before);
    // A backup that is renamed back carries its own mode, so 0640 also shows that the backup was
    // made with the right one.
    EXPECT_EQ(fs::status(root() / "skill-project.toml").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(inode_of(root() / "skill-project.toml"), manifest_backup) << "the backup itself went back, not a new copy";
    EXPECT_FALSE(fs::exists(project_marker()));
    EXPECT_FALSE(fs::exists(skills_marker()));
    EXPECT_FALSE(fs::exists(project_recovery_folder(root())));
    // Checked by name because `managed()` leaves out both of these paths.
    EXPECT_FALSE(fs::exists(root() / ".plumewise-tmp-AbC123"));
    EXPECT_FALSE(fs::exists(skills() / ".plumewise-install-XyZ789"));
}

// The outer backup holds "before" and the inner one "between". Undoing the inner change first
// gives "between" and then "before"; the other way round the manifest would end as "between".
TEST_F(InterruptedChangeTest, BackupsOfNestedChangesArePutBackLastFirst) {
    write_before();
    const auto before = managed();
    const pid_t child = testing::fork_child([&] {
        WriterLease lease = WriterLease::acquire(root(), skills(), kOperation);
        const FileRollback outer = FileRollback::capture(root(), skills(), {}, std::nullopt, &lease);
        write("skill-project.toml", "between");
        const std::vector<std::string> ids = {"pdf"};
        // Both journals use the same lease, so after the kill one set of markers has to lead the
        // next writer to two backup folders.
        const FileRollback inner = FileRollback::capture(root(), skills(), ids, std::nullopt, &lease);
        write("skill-project.toml", "half");
        write("skills/pdf/SKILL.md", "pdf half");
        ::_exit(0);
        return 0;
    });
    ASSERT_EQ(testing::wait_for(child), 0);
    ASSERT_EQ(backup_folders().size(), 2u);

    EXPECT_EQ(next_writer(), "(no error)");
    EXPECT_EQ(managed(), before);
    EXPECT_FALSE(fs::exists(project_recovery_folder(root())));
}

TEST_F(InterruptedChangeTest, ARestoreCutShortIsFinishedByTheNextWriter) {
    write_before();
    const auto before = managed();
    const fs::path backups = kill_a_change_half_way();
    // An earlier restore renamed the manifest back and died: its backup is gone, its index says so.
    fs::rename(backups / kRecoveryIndexFileName, backups / kRestoringIndexFileName);
    // The index was renamed first, as a restore must do it. Under the restoring name a missing
    // backup means that it has already been put back; under the ordinary name it means damage, and
    // the writer is refused.
    fs::rename(backups / "2.file", root() / "skill-project.toml");

    EXPECT_EQ(next_writer(), "(no error)");
    EXPECT_EQ(managed(), before);
    EXPECT_FALSE(fs::exists(project_recovery_folder(root())));
}

// Backups the next writer cannot trust or finds unusable stay for a person, and nothing changes.
TEST_F(InterruptedChangeTest, BackupsItCannotTrustAreLeftAloneAndTheWriterRefused) {
    const struct {
        const char* name;
        std::function<void(const fs::path& backups)> spoil;
    } cases[] = {
        {"no index", [](const fs::path& backups) { fs::remove(backups / kRecoveryIndexFileName); }},
        {"an index that does not read",
         [](const fs::path& backups) { overwrite(backups / kRecoveryIndexFileName, "[{"); }},
        {"an entry outside the project",
         [&](const fs::path& backups) {
             // "2.file" does exist in the backups, so the destination outside the project is the
             // sole reason to refuse.
             overwrite(
                 backups / kRecoveryIndexFileName,
                 R"([{"kind": "file", "destination": ")" + (dir_.path() / "victim").string() + R"(", "backup": "2.file"}])");
         }},
        {"a backup outside its folder",
         [](const fs::path& backups) {
             // Following this path would move a file from outside the backup folder into the
             // project.
             overwrite(backups / kRecoveryIndexFileName,
                                             R"([{"kind": "file", "destination": "x", "backup": "../../x"}])");
         }},
        {"a missing backup", [](const fs::path& backups) { fs::remove(backups / "2.file"); }},
        {"the markers of another project",
         [&](const fs::path&) {
             // Swaps just the project line and keeps the rest, the recovery line included, so the
             // markers still lead to intact backups that belong to a different project.
             const std::string text = read_file(project_marker());
             const std::string other = "project = " + root().string() + "-other\n";
             const std::string replaced = text.substr(0, text.find("project = ")) + other +
                                          text.substr(text.find("destination = "));
             leave_markers(replaced);
         }},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        // A refused writer leaves its markers and backups in place, so each round has to start
        // from an empty project.
        fs::remove_all(root());
        fs::create_directories(skills());
        write_before();
        each.spoil(kill_a_change_half_way());
        // Taken after the spoiling and over the whole root, unlike `managed()`, so that a changed
        // marker, index or backup would show as well.
        const auto killed = tree_snapshot(root());

        const std::string refusal = next_writer();

        EXPECT_TRUE(refusal.starts_with(interrupted())) << refusal;
        EXPECT_EQ(tree_snapshot(root()), killed) << "the refused writer changed something";
    }
}

}  // namespace
}  // namespace plumewise::core::project_state
