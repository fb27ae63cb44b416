// Global removal against real folders: which paths the plan deletes, what the lock must vouch for,
// and the apply under the lease with its re-check, its journal and its recovery.

#include "plumewise/core/project_apply/global_removal.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../model/service_error_text.hpp"
#include "../project_state/project_fixture.hpp"
#include "plumewise/core/model/content_digest.hpp"
#include "plumewise/core/project_state/writer_lease.hpp"
#include "plumewise/testing/scratch_dir.hpp"
#include "plumewise/testing/tree_snapshot.hpp"
#include "project_apply/global_removal_seams.hpp"

namespace plumewise::core::project_apply {
namespace {

namespace fs = std::filesystem;
using project_state::EntryKind;
using core::test::service_error_text;
using Ids = std::vector<std::string>;

/// The user's global skills: the lock folder is the fixture's root, the global skills folder its
/// skills folder, and the registry holds a record for every installed skill.
class GlobalRemovalTest : public core::test::ProjectFixture {
protected:
    // Lies beside the skills folder and not in it, so `files` has to add the lock's text on its
    // own.
    fs::path lock_path() const { return root() / "global-skills.lock"; }

    /// Installs and locks `id` with its folder's digest.
    lock::GlobalLockedSkillEntry& install(const std::string& id, Ids dependencies = {}) {
        const fs::path folder = write(fs::path("skills") / id / "SKILL.md", "# " + id + "\n").parent_path();
        lock::GlobalLockedSkillEntry entry;
        entry.id = id;
        entry.name = id;
        // The source folder is recorded but not created, so these removals have to work from the
        // lock and the installed folder alone.
        entry.origin = model::Origin{model::LocalOrigin{dir_.path() / "src" / id, false}};
        entry.resolved.version = "1.0.0";
        entry.resolved.checksum = model::content_digest_v2(folder);
        entry.dependencies = std::move(dependencies);
        lock_.skills.push_back(std::move(entry));
        register_skill(id);
        // Lets a test alter the entry in place, as with `checksum.reset()`. Do so before the next
        // `install`, which may move the entries, and before `save_lock`, which writes them out.
        return lock_.skills.back();
    }
    void register_skill(const std::string& id) {
        const time::UtcTime now = time::utc_now();
        registry_.upsert_skill(model::SkillDefinition{.id = model::validate_skill_id(id),
                                               .name = id,
                                               .description = "d",
                                               .version = "1.0.0",
                                               .created_at = now,
                                               .updated_at = now,
                                               .skill_file = skills() / id / "SKILL.md",
                                               .origin = model::Origin{model::LocalOrigin{skills() / id, false}}});
    }
    // An installed skill left out of `roots` stays in the lock as a mere dependency, which goes
    // once no remaining root needs it.
    void save_lock(const Ids& roots) {
        lock_.covered_roots = roots;
        lock_.save(lock_path());
    }

    // Reads the lock from disk and not `lock_`, so entries count only after `save_lock`.
    ProjectRemovalPlan plan(const Ids& ids) const { return plan_global_removal(lock_path(), skills(), ids); }
    std::string plan_error(const Ids& ids) const {
        return service_error_text([&] { plan(ids); });
    }
    std::string removal_error(const Ids& ids, const GlobalRemovalSeams& seams = {}) {
        // The plan is made inside the lambda as an argument, so it sees the state before any seam
        // runs, and a refusal by the planning comes back as text too.
        return service_error_text([&] { remove_global_skills(lock_path(), skills(), ids, plan(ids), registry_, seams); });
    }
    // Acts as the next writer: "(no error)" means that the change before it let go of the lease
    // and left no marker that asks for recovery.
    std::string next_writer_error() const {
        return service_error_text([&] { project_state::WriterLease::acquire(root(), skills(), "next").release(); });
    }
    Ids registered() const {
        Ids ids;
        for (const model::SkillDefinition& skill : registry_.list_skills()) ids.push_back(skill.id.str());
        // Sorted so that the comparisons do not depend on the order in which the registry lists
        // its skills.
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    /// The lock's text and the skill folders, without the lease's own lock files.
    std::map<std::string, std::string> files() const {
        std::map<std::string, std::string> files = testing::tree_snapshot(skills());
        std::erase_if(files, [](const auto& entry) { return entry.first.starts_with(".plumewise"); });
        files["global-skills.lock"] = testing::read_file(lock_path());
        return files;
    }

    lock::GlobalLock lock_ = lock::GlobalLock::create();
    service::SkillManager registry_;
};

TEST_F(GlobalRemovalTest, UnlockedPathsAreDeletedAsTheyStandAndMissingOnesStayAbsent) {
    // No lock at all: whatever stands under a requested id goes, a dangling link as a link.
    write("skills/plain/SKILL.md", "# plain\n");
    write("skills/file-only", "x");
    // The target does not exist, so a check that follows links would call this path missing. The
    // plan has to look at the link itself to find something to delete.
    fs::create_symlink(dir_.path() / "nowhere", skills() / "dangling");
    const ProjectRemovalPlan planned = plan({"plain", "missing", "dangling", "file-only"});
    // The result is sorted and not in the order asked for, and `missing` drops out because nothing
    // stands there.
    EXPECT_EQ(planned.folder_removals, (Ids{"dangling", "file-only", "plain"}));
    EXPECT_EQ(planned.unlocked, (Ids{"dangling", "file-only", "plain"}));
    EXPECT_TRUE(planned.lock_removals.empty());

    // An empty lock file plans the same.
    write("global-skills.lock", "");
    // The three other paths still stand in the folder, but an id that was not asked for stays out
    // of the plan.
    EXPECT_EQ(plan({"plain", "missing"}).folder_removals, Ids{"plain"});
}

TEST_F(GlobalRemovalTest, LockedFoldersGoOnlyWhenTheLockVouchesForThem) {
    install("edited");
    // Added after `install` took the digest, so the folder no longer matches its entry.
    write("skills/edited/notes.md", "mine\n");
    install("undigested").resolved.checksum.reset();
    // The origin is editable, yet `install` made a real folder. Deleting that would take files
    // along, where deleting a link would not.
    install("editable").origin = model::Origin{model::LocalOrigin{dir_.path() / "src/editable", true}};
    save_lock({"edited", "undigested", "editable"});

    // This refusal already comes from the planning, before a lease or a backup exists. It names
    // the folder and two ways on: finish the removal or get the locked content back.
    EXPECT_EQ(plan_error({"edited"}),
              "Configuration error: global skill 'edited' is locally modified; Plumewise will not delete it. Delete " +
                  (skills() / "edited").string() +
                  " yourself (what is in it goes with it) and run `plumewise skill remove edited --global` again; or "
                  "delete it and run `plumewise project install --global` to get the locked content back");
    EXPECT_EQ(plan_error({"undigested"}),
              "Configuration error: global skill 'undigested' has no locked content digest; restore it before removal");
    EXPECT_EQ(plan_error({"editable"}),
              "Configuration error: editable global skill 'editable' is not installed as a link");
    EXPECT_TRUE(fs::exists(skills() / "edited/notes.md"));
}

TEST_F(GlobalRemovalTest, AnEditableSkillPassesAsALinkOrAJunction) {
    // Answers with a set kind for any path, so the junction case can be tested on systems that
    // have no junctions.
    struct Probe final : project_state::FileKindProbe {
        EntryKind kind = EntryKind::Directory;
        EntryKind kind_of(const fs::path&) const override { return kind; }
    } probe;
    lock::GlobalLock lock = lock::GlobalLock::create();
    lock.skills.push_back({.id = "e", .name = "e", .origin = model::Origin{model::LocalOrigin{"/src/e", true}}});
    const auto verdict = [&](EntryKind kind) {
        probe.kind = kind;
        return service_error_text([&] { verify_global_deletions(skills(), lock, {"e"}, probe); });
    };
    EXPECT_EQ(verdict(EntryKind::SymbolicLink), "(no error)");
    EXPECT_EQ(verdict(EntryKind::NameSurrogate), "(no error)");
    // A destination that is already gone passes, as there is nothing left to delete.
    EXPECT_EQ(verdict(EntryKind::Missing), "(no error)");
    EXPECT_EQ(verdict(EntryKind::Directory), "Configuration error: editable global skill 'e' is not installed as a link");
}

TEST_F(GlobalRemovalTest, ARemovalTakesTheEntryTheFolderAndTheRegistrationAndReleasesTheLease) {
    // `only-a` is no root and nothing but a needs it, so removing a takes it along: one id is
    // asked for and two folders go. `keep` is a root of its own and stays.
    install("a", {"only-a"});
    install("only-a");
    install("keep");
    save_lock({"a", "keep"});

    const ProjectRemovalPlan applied =
        remove_global_skills(lock_path(), skills(), Ids{"a"}, plan({"a"}), registry_);

    EXPECT_EQ(applied.folder_removals, (Ids{"a", "only-a"}));
    // Loaded from disk, because `lock_` in the fixture still holds all three skills.
    const lock::GlobalLock saved = lock::GlobalLock::load(lock_path());
    EXPECT_EQ(saved.covered_roots, Ids{"keep"});
    ASSERT_EQ(saved.skills.size(), 1u);
    EXPECT_EQ(saved.skills[0].id, "keep");
    EXPECT_FALSE(fs::exists(skills() / "a"));
    EXPECT_FALSE(fs::exists(skills() / "only-a"));
    EXPECT_EQ(registered(), Ids{"keep"});
    // Asked after the checks of the folders, since acquiring a lease writes files of its own.
    EXPECT_EQ(next_writer_error(), "(no error)");
    EXPECT_TRUE(backup_folders().empty());
}

TEST_F(GlobalRemovalTest, AOneByteChangeOfTheLockBeforeTheLeaseIsRefused) {
    install("a");
    save_lock({"a"});
    // Stands for the plan a user agreed to. It is made before the seam touches the lock, so the
    // removal starts from an outdated text.
    const ProjectRemovalPlan confirmed = plan({"a"});
    // A further line break alters no entry, yet it is refused: the comparison is of the file's
    // text and not of what it means.
    const GlobalRemovalSeams seams{.before_lease = [&] { write("global-skills.lock", testing::read_file(lock_path()) + "\n"); },
                                   .before_changes = {}};
    auto expected = files();
    // The snapshot was taken before the seam ran, so its one added byte is put in by hand. Beyond
    // that the refused removal may change nothing.
    expected["global-skills.lock"] += "\n";

    EXPECT_EQ(service_error_text([&] { remove_global_skills(lock_path(), skills(), Ids{"a"}, confirmed, registry_, seams); }),
              "Configuration error: global-skills.lock changed after removal planning; retry");
    EXPECT_EQ(files(), expected);
    EXPECT_EQ(registered(), Ids{"a"});
    EXPECT_EQ(next_writer_error(), "(no error)");
}

TEST_F(GlobalRemovalTest, AFailedLockSavePutsTheRegistryBackAndChangesNoFile) {
    install("a");
    save_lock({"a"});
    const auto before = files();
    // The lock file turns into a folder after the journal: it cannot be saved.
    const GlobalRemovalSeams seams{.before_lease = {}, .before_changes = [&] {
                                       fs::remove(lock_path());
                                       // Writing below the lock's path makes a folder of that
                                       // name, and the file in it keeps the folder from being
                                       // empty, so a save cannot simply take its place.
                                       write("global-skills.lock/in-the-way", "");
                                   }};
    const std::string error = removal_error({"a"}, seams);

    EXPECT_TRUE(error.starts_with("Configuration error: Failed to save global lock: ")) << error;
    // Equality includes the lock's text, so the recovery must have cleared the folder out of the
    // way and put the file back.
    EXPECT_EQ(files(), before);
    EXPECT_EQ(registered(), Ids{"a"});
    EXPECT_EQ(next_writer_error(), "(no error)");
    EXPECT_TRUE(backup_folders().empty());
}

TEST_F(GlobalRemovalTest, AFailedRestoreKeepsTheMarkersAndTheBackupsAndNamesThem) {
    install("a");
    save_lock({"a"});
    const GlobalRemovalSeams seams{.before_lease = {}, .before_changes = [&] {
                                       // Makes the lock save fail as in the test before, which
                                       // starts the recovery; the pipe made below then makes the
                                       // recovery fail as well.
                                       fs::remove(lock_path());
                                       write("global-skills.lock/in-the-way", "");
                                       // Nothing stood here before, and no restore can clear it.
                                       ASSERT_EQ(::mkfifo((root() / ".plumewise" / "bundles").c_str(), 0600), 0);
                                   }};
    const std::string error = removal_error({"a"}, seams);

    // The kind appears twice because the error about the recovery wraps the whole text of the
    // first one, its prefix included.
    EXPECT_TRUE(error.starts_with("Configuration error: Configuration error: Failed to save global lock: ")) << error;
    EXPECT_NE(error.find("; global removal recovery failed: "), std::string::npos) << error;
    // The backup is the one remaining way back, so it must outlive the failure, and the message
    // has to say where it lies.
    ASSERT_EQ(backup_folders().size(), 1u);
    EXPECT_NE(error.find("recovery inputs retained at " + backup_folders()[0].string()), std::string::npos) << error;
    const fs::path marker = root() / ".plumewise" / "recovery-required";
    // The marker stops the next writer too, whose refusal names the marker and the backups that
    // could not be put back.
    const std::string next = next_writer_error();
    EXPECT_TRUE(next.starts_with("Invalid operation: A previous Plumewise mutation was interrupted; inspect '" +
                                 marker.string() + "' before changing managed state; putting back its backups in '"))
        << next;
    // The registration is put back even though the recovery of the files failed, and the skill's
    // folder still stands, so the two agree.
    EXPECT_EQ(registered(), Ids{"a"});
    EXPECT_TRUE(fs::exists(skills() / "a/SKILL.md"));
}

TEST_F(GlobalRemovalTest, APlanThatChangesNothingTakesNoLease) {
    const ProjectRemovalPlan applied = remove_global_skills(lock_path(), skills(), Ids{"missing"}, plan({"missing"}), registry_);
    EXPECT_FALSE(applied.changes_anything());
    // Acquiring a lease would have made this folder. For the same reason `next_writer_error` is
    // not called here, as it takes a lease itself.
    EXPECT_FALSE(fs::exists(root() / ".plumewise"));
}

}  // namespace
}  // namespace plumewise::core::project_apply
