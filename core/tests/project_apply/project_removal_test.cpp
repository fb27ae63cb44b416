/*
 * Runs skill removal against real project folders and checks the plan, the manifest, the lock, the
 * skill folders and the recovery state that it leaves. The fixture writes a manifest, a lock and
 * one folder per locked skill, and keeps the lock in memory as `lock_`; a test may alter that copy
 * but must save it before the code under test can see the change. Removal plans twice and then
 * writes a journal, the manifest, the lock and the folder deletions, and the seams let a test
 * disturb the project between those steps. The last test needs no files: it rebuilds depths and
 * parents on a lock held in memory.
 */
#include "plumewise/core/project_apply/project_removal.hpp"

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../model/service_error_text.hpp"
#include "../project_state/project_fixture.hpp"
#include "plumewise/core/manifest/manifest_loading.hpp"
#include "plumewise/core/model/content_digest.hpp"
#include "plumewise/core/project_state/writer_lease.hpp"
#include "plumewise/testing/scratch_dir.hpp"
#include "plumewise/testing/tree_snapshot.hpp"
#include "project_apply/project_removal_seams.hpp"

namespace plumewise::core::project_apply {
namespace {

namespace fs = std::filesystem;
using core::test::service_error_text;
using testing::tree_snapshot;
using Ids = std::vector<std::string>;

/// One locked skill of a test project.
struct Locked {
    std::string id;
    Ids dependencies = {};
    // The defaults describe a root: depth 0 and nobody requiring it. A dependency needs both
    // values given by hand, since the fixture copies them into the lock without deriving them.
    std::uint32_t depth = 0;
    // The first id listed also becomes the entry's `parent_skill`.
    Ids required_by = {};
};

// Gives each test a project it can shape through make_project(), short wrappers for planning and
// removing, and readers that load the manifest and lock from disk again, so that assertions see
// what was saved and not what is in memory.
class ProjectRemovalTest : public core::test::ProjectFixture {
protected:
    /// Installs a folder for each skill and locks it with the folder's digest.
    void make_project(const Ids& declared, const std::vector<Locked>& locked, const Ids& covered_roots) {
        // Starts from an empty root, so nothing the base fixture or an earlier call left there can
        // end up in a snapshot.
        fs::remove_all(root());
        fs::create_directories(skills());
        write("skill-project.toml", "[metadata]\nid = \"proj\"\n");
        manifest::ProjectManifest manifest = manifest::load_project_manifest(manifest_path());
        // The dependency table is optional and has to exist before `entries` is used. Creating it
        // even for an empty `declared` also lets declared_ids() dereference it later.
        manifest.dependencies.emplace();
        for (const std::string& id : declared) {
            manifest.dependencies->entries[id] = {manifest::DependencySpec::Inline{origin_of(id), std::nullopt}};
        }
        manifest.save(manifest_path());

        lock_ = lock::ProjectLock::create();
        // Entries keep the order of `locked`, and install() writes each folder before the lock
        // naming it is saved.
        for (const Locked& skill : locked) lock_.skills.push_back(install(skill));
        lock_.covered_roots = covered_roots;
        save_lock();
    }

    lock::ProjectLockedSkillEntry install(const Locked& skill) const {
        // The file has to be on disk before the digest below is taken, or the lock would not match
        // the folder and removal would treat the skill as locally modified. An id with a scope,
        // such as `team/x`, gives a nested folder.
        const fs::path folder = write(fs::path("skills") / skill.id / "SKILL.md", "# " + skill.id + "\n").parent_path();
        return {.id = skill.id,
                .name = skill.id,
                .origin = origin_of(skill.id),
                .resolved = {"1.0.0", std::nullopt, model::content_digest_v2(folder)},
                .dependencies = skill.dependencies,
                .groups = {},
                .depth = skill.depth,
                .parent_skill = skill.required_by.empty() ? std::nullopt : std::optional(skill.required_by.front()),
                .required_by = skill.required_by};
    }

    static model::Origin origin_of(const std::string& id) { return model::RepositoryOrigin{"main", id, std::nullopt}; }

    // Returns a reference into `lock_.skills`, so an edit through it stays in memory until
    // save_lock(), and adding to that vector may leave the reference dangling.
    lock::ProjectLockedSkillEntry& entry(const std::string& id) {
        for (lock::ProjectLockedSkillEntry& candidate : lock_.skills) {
            if (candidate.id == id) return candidate;
        }
        // A mistyped id in a test ends it here instead of quietly editing nothing.
        throw std::out_of_range(id);
    }
    void save_lock() const { lock_.save(root() / "skills.lock"); }

    fs::path manifest_path() const { return root() / "skill-project.toml"; }
    Ids declared_ids() const {
        const manifest::ProjectManifest manifest = manifest::load_project_manifest(manifest_path());
        Ids ids;
        for (const auto& dependency : manifest.dependencies->entries) ids.push_back(dependency.first);
        return ids;
    }
    lock::ProjectLock saved_lock() const { return lock::ProjectLock::load(root() / "skills.lock"); }
    Ids locked_ids() const {
        const lock::ProjectLock lock = saved_lock();
        Ids ids;
        for (const lock::ProjectLockedSkillEntry& locked : lock.skills) ids.push_back(locked.id);
        return ids;
    }

    // Only plans; the tests compare this result with what remove() returns for the same ids.
    ProjectRemovalPlan plan(const Ids& ids) const { return plan_project_skill_removal(root(), skills(), ids); }
    // With the default seams both hooks are empty, so the removal runs undisturbed.
    ProjectRemovalPlan remove(const Ids& ids, const RemovalSeams& seams = {}) const {
        return remove_project_skills(root(), skills(), ids, seams);
    }
    // Drops the returned plan and keeps the error's text, so a removal that unexpectedly succeeds
    // shows up as "(no error)" in the comparison.
    std::string removal_error(const Ids& ids, const RemovalSeams& seams = {}) const {
        return service_error_text([&] { remove(ids, seams); });
    }
    std::string planning_error(const Ids& ids) const {
        return service_error_text([&] { plan(ids); });
    }

    /// The error of the next writer of the project, "(no error)" when it may go ahead.
    std::string next_writer_error() const {
        // Releases the lease at once, so that the probe does not itself block a later writer.
        // Acquiring it also attempts any pending recovery, so this call can change the project.
        return service_error_text([&] { project_state::WriterLease::acquire(root(), skills(), "next").release(); });
    }
    /// Everything in the project but the writer lease's own files.
    std::map<std::string, std::string> project_files() const {
        std::map<std::string, std::string> files = tree_snapshot(root());
        // Lease and journal files may differ between two otherwise equal states. The prefix drops
        // everything under the root's .plumewise folder, and the suffix drops the state lock
        // wherever it lies.
        std::erase_if(files, [](const auto& file) {
            return file.first.starts_with(".plumewise") || file.first.ends_with(".plumewise-state.lock");
        });
        return files;
    }

    // What the test last built or saved. Comparing it with saved_lock() shows whether the code
    // under test rewrote skills.lock.
    lock::ProjectLock lock_;
};

/// Roots a and b share `shared`; only a reaches `only-a`.
class SharedDependencyTest : public ProjectRemovalTest {
protected:
    // The base set-up has to come first, because make_project() works in the folders it provides.
    // `shared` lists a before b, so a starts out as its parent.
    void SetUp() override {
        ProjectRemovalTest::SetUp();
        make_project({"a", "b"},
                     {{"a", {"only-a", "shared"}},
                      {"b", {"shared"}},
                      {"only-a", {}, 1, {"a"}},
                      {"shared", {}, 1, {"a", "b"}}},
                     {"a", "b"});
    }
};

TEST_F(SharedDependencyTest, RemovingARootKeepsWhatARetainedRootStillNeeds) {
    // The walk from the remaining root b reaches `shared` but not `only-a`, so only the latter
    // goes along with a. `retained` names the dependency of a that stays.
    const ProjectRemovalPlan expected{.manifest_removals = {"a"},
                                      .lock_removals = {"a", "only-a"},
                                      .folder_removals = {"a", "only-a"},
                                      .retained = {"shared"},
                                      .unlocked = {},
                                      .retained_roots = {"b"}};
    const auto before = project_files();
    EXPECT_EQ(plan({"a"}), expected);
    EXPECT_EQ(project_files(), before);  // planning changes nothing

    EXPECT_EQ(remove({"a"}), expected);

    EXPECT_EQ(declared_ids(), Ids{"b"});
    const lock::ProjectLock lock = saved_lock();
    EXPECT_EQ(locked_ids(), (Ids{"b", "shared"}));
    EXPECT_EQ(lock.covered_roots, Ids{"b"});
    for (const lock::ProjectLockedSkillEntry& locked : lock.skills) {
        // `shared` began with parents a and b and with a as its parent skill. Once a is gone, b is
        // the only one left and takes over as parent, and the depth stays 1, one step below b.
        if (locked.id != "shared") continue;
        EXPECT_EQ(locked.required_by, Ids{"b"});
        EXPECT_EQ(locked.parent_skill, "b");
        EXPECT_EQ(locked.depth, 1u);
    }
    EXPECT_FALSE(fs::exists(skills() / "a"));
    EXPECT_FALSE(fs::exists(skills() / "only-a"));
    EXPECT_TRUE(fs::exists(skills() / "shared" / "SKILL.md"));
    EXPECT_TRUE(fs::exists(skills() / "b" / "SKILL.md"));
    EXPECT_EQ(next_writer_error(), "(no error)");
    EXPECT_TRUE(backup_folders().empty());
}

TEST_F(SharedDependencyTest, RefusesADependencyThatARootStillReaches) {
    struct Case {
        Ids requested;
        std::string error;
    };
    // Each case asks for a dependency, not a root. The roots that reach it are listed in the
    // message, so `shared` names both a and b.
    const Case cases[] = {
        {{"shared"}, "Invalid operation: Skill 'shared' is required by retained root(s): a, b"},
        {{"only-a"}, "Invalid operation: Skill 'only-a' is required by retained root(s): a"},
        // The root that reaches it is removed by the same request, yet still counts.
        {{"a", "only-a"}, "Invalid operation: Skill 'only-a' is required by retained root(s): a"},
    };
    const auto before = project_files();
    for (const Case& c : cases) {
        EXPECT_EQ(removal_error(c.requested), c.error) << c.requested.back();
        // Compared after each case, so a refusal that had already written something is pinned to
        // the request that caused it.
        EXPECT_EQ(project_files(), before) << c.requested.back();
    }
    EXPECT_EQ(next_writer_error(), "(no error)");
}

TEST_F(SharedDependencyTest, RefusesWhenTheProjectChangesBetweenThePlans) {
    // Another writer makes b reach only-a after the first plan: the second plan retains it.
    const RemovalSeams seams{.between_plans =
                                 [&] {
                                     // The first plan would drop a and only-a from the lock. With
                                     // this edge the walk from b reaches only-a, so the second
                                     // plan drops a alone; the two differ and the removal stops.
                                     entry("b").dependencies = {"only-a", "shared"};
                                     save_lock();
                                 },
                             .before_changes = {}};
    EXPECT_EQ(removal_error({"a"}, seams),
              "Invalid operation: Project state changed after the removal plan was prepared; retry the command");

    // `lock_` carries the edit made in the seam, so equality means that the stale plan did not
    // overwrite it.
    EXPECT_EQ(saved_lock(), lock_);  // the other writer's state, untouched
    EXPECT_EQ(declared_ids(), (Ids{"a", "b"}));
    EXPECT_TRUE(fs::exists(skills() / "a"));
    EXPECT_EQ(next_writer_error(), "(no error)");
}

TEST_F(SharedDependencyTest, AFailedSaveRestoresEveryFile) {
    // Taken before the seam breaks the lock, so the later comparison demands the original
    // skills.lock file and not the folder put in its place.
    const auto before = project_files();
    // skills.lock turns into a folder after the journal: the manifest is saved, the lock is not.
    const RemovalSeams seams{.between_plans = {}, .before_changes = [&] {
                                 // The file has to go first, since a folder cannot be created
                                 // under its name. The file inside keeps the folder from being
                                 // empty, so it cannot simply be replaced by the new lock.
                                 fs::remove(root() / "skills.lock");
                                 write("skills.lock/in-the-way", "");
                             }};
    const std::string error = removal_error({"a"}, seams);

    EXPECT_TRUE(error.starts_with("Configuration error: Failed to save skills.lock: ")) << error;
    // Proves two restores at once: the manifest that had already been saved, and the lock whose
    // path had become a folder.
    EXPECT_EQ(project_files(), before);
    EXPECT_EQ(next_writer_error(), "(no error)");
    EXPECT_TRUE(backup_folders().empty());
}

TEST_F(SharedDependencyTest, AFailedRestoreLeavesTheRecoveryMarkers) {
    const RemovalSeams seams{.between_plans = {}, .before_changes = [&] {
                                 fs::remove(root() / "skills.lock");
                                 write("skills.lock/in-the-way", "");
                                 // Nothing stood here before, and no restore can clear it.
                                 ASSERT_EQ(::mkfifo((root() / ".plumewise" / "bundles").c_str(), 0600), 0);
                             }};
    const std::string error = removal_error({"a"}, seams);

    EXPECT_TRUE(error.starts_with("Removal failed: Configuration error: Failed to save skills.lock: ")) << error;
    // The message carries both failures: the save that started the rollback, checked by prefix,
    // and the rollback's own, whose details are left open.
    EXPECT_NE(error.find("; recovery also failed: "), std::string::npos) << error;
    const fs::path marker = root() / ".plumewise" / "recovery-required";
    // The next writer tries the restore again and meets the same obstacle.
    const std::string next = next_writer_error();
    EXPECT_TRUE(next.starts_with("Invalid operation: A previous Plumewise mutation was interrupted; inspect '" +
                                 marker.string() + "' before changing managed state; putting back its backups in '"))
        << next;
    EXPECT_EQ(backup_folders().size(), 1u);  // kept for the next writer once the obstacle is gone
}

TEST_F(ProjectRemovalTest, AFailedDeletionRestoresTheFilesAndTheFoldersAlreadyDeleted) {
    // `team/x` has a scope, so its folder has a parent, `team`, that can be swapped without
    // touching `x` itself. Both skills are roots, so neither blocks the other's removal.
    make_project({"a", "team/x"}, {{"a"}, {"team/x"}}, {"a", "team/x"});
    const auto manifest_before = testing::read_file(manifest_path());
    const auto lock_before = testing::read_file(root() / "skills.lock");
    // After the journal the scope folder becomes a link: a is deleted, then team/x is refused.
    const RemovalSeams seams{.between_plans = {}, .before_changes = [&] {
                                 // The content moves away and stays reachable through the link, so
                                 // `skills/team/x` still exists with the same files. What gets
                                 // refused is going through a linked parent, not a missing or
                                 // edited folder.
                                 fs::rename(skills() / "team", dir_.path() / "team");
                                 fs::create_directory_symlink(dir_.path() / "team", skills() / "team");
                             }};
    const std::string error = removal_error({"a", "team/x"}, seams);

    EXPECT_TRUE(error.starts_with("Validation error: ")) << error;
    EXPECT_EQ(testing::read_file(manifest_path()), manifest_before);
    EXPECT_EQ(testing::read_file(root() / "skills.lock"), lock_before);
    // a was deleted before team/x was refused, so its content can only be back through the backup.
    EXPECT_EQ(testing::read_file(skills() / "a" / "SKILL.md"), "# a\n");
    EXPECT_EQ(next_writer_error(), "(no error)");
}

TEST_F(ProjectRemovalTest, RefusesSkillsThatOverridesBundlesOrLocalEditsStillHold) {
    struct Case {
        const char* name;
        Ids requested;
        std::string error;
    };
    // In the first case a valid id stands before the bad one, which shows that one bad id refuses
    // the whole request. The edited case names the folder's full path, so its text is built from
    // skills().
    const Case cases[] = {
        {"invalid id", {"a", "bad id"},
         "Validation error: Skill ID must be 'name' or 'scope/name' using only alphanumeric, dash, or underscore "
         "characters"},
        {"override", {"ovr"},
         "Invalid operation: Skill 'ovr' has a personal bundle override; reset the override before removing it"},
        {"bundle member", {"member"}, "Invalid operation: Skill 'member' is managed by installed bundle(s): kit, pack"},
        {"edited folder", {"edited"},
         "Invalid operation: Skill 'edited' is locally modified; Plumewise will not delete it. Delete " +
             (skills() / "edited").string() +
             " yourself (what is in it goes with it) and run `plumewise skill remove edited` again; or delete it and "
             "run `plumewise project install` to get the locked content back"},
        {"no digest", {"undigested"},
         "Invalid operation: Skill 'undigested' has no locked content digest; restore it before removal so Plumewise "
         "can protect local edits"},
        {"editable real folder", {"editable"},
         "Invalid operation: Editable skill 'editable' is not installed as a link; refusing to delete its directory"},
    };
    // `member` and `ovr` are locked at depth 1 and no root depends on them. Otherwise the refusal
    // for a dependency that a root still reaches could come first and hide the one under test.
    make_project({"a", "edited", "undigested", "editable"},
                 {{"a"}, {"edited"}, {"undigested"}, {"editable"}, {"member", {}, 1}, {"ovr", {}, 1}},
                 {"a", "edited", "undigested", "editable"});
    // Written after make_project() took the digest, so the folder no longer matches its locked
    // content.
    write("skills/edited/SKILL.md", "# edited by hand\n");
    entry("undigested").resolved.checksum.reset();
    // The origin now says editable while the folder made by install() is a real directory, so
    // deleting it would delete files and not just a link.
    entry("editable").origin = model::LocalOrigin{dir_.path() / "elsewhere", true};
    // The bundles are added as pack, then kit, yet the message expects "kit, pack", so the names
    // do not follow the order in the lock.
    for (const char* bundle : {"pack", "kit"}) {
        lock_.bundles.push_back({.id = bundle, .version = "1.0.0", .artifact = "", .digest = "", .members = {{"member", "", false}}});
    }
    lock_.overrides.push_back({"ovr", "local", ""});
    // The edits above exist only in memory until this save, and planning reads the lock from disk.
    save_lock();

    const auto before = project_files();
    for (const Case& c : cases) {
        // Planning and removing have to refuse with the same text, so a preview cannot promise
        // what the removal then denies.
        EXPECT_EQ(planning_error(c.requested), c.error) << c.name;
        EXPECT_EQ(removal_error(c.requested), c.error) << c.name;
        EXPECT_EQ(project_files(), before) << c.name;
    }
    EXPECT_EQ(next_writer_error(), "(no error)");
}

TEST_F(ProjectRemovalTest, ABundleOwnedSkillLeavesTheLockButKeepsItsFolder) {
    // Only a reaches `member`, so removing a would normally take its folder as well; the bundle
    // added next is what holds the folder back.
    make_project({"a"}, {{"a", {"member"}}, {"member", {}, 1, {"a"}}}, {"a"});
    lock_.bundles.push_back({.id = "kit", .version = "1.0.0", .artifact = "", .digest = "", .members = {{"member", "", false}}});
    save_lock();

    const ProjectRemovalPlan applied = remove({"a"});

    // `member` is in the lock removals and also retained: its own lock entry goes because no root
    // needs it, while its folder stays because the bundle still lists it.
    EXPECT_EQ(applied.lock_removals, (Ids{"a", "member"}));
    EXPECT_EQ(applied.folder_removals, Ids{"a"});
    EXPECT_EQ(applied.retained, Ids{"member"});
    EXPECT_EQ(locked_ids(), Ids{});
    // The bundle's record has to survive, since it is now what accounts for the folder.
    EXPECT_EQ(saved_lock().bundles, lock_.bundles);
    EXPECT_FALSE(fs::exists(skills() / "a"));
    EXPECT_TRUE(fs::exists(skills() / "member" / "SKILL.md"));
}

TEST_F(ProjectRemovalTest, AnUnlockedIdRemovesOnlyAFolderThatExists) {
    make_project({"a"}, {{"a"}}, {"a"});
    const auto before = project_files();
    // `stray` is neither locked nor present as a folder, so it does not even appear under
    // `unlocked`, and the call succeeds without doing anything.
    const ProjectRemovalPlan untouched{.manifest_removals = {},
                                       .lock_removals = {},
                                       .folder_removals = {},
                                       .retained = {},
                                       .unlocked = {},
                                       .retained_roots = {"a"}};
    EXPECT_EQ(remove({"stray"}), untouched);
    EXPECT_EQ(project_files(), before);

    write("skills/stray/SKILL.md", "# not from any lock\n");
    // Asking for the id twice must give one entry, not two deletions of the same folder. There is
    // no locked digest to compare with, and the folder is removed all the same.
    const ProjectRemovalPlan applied = remove({"stray", "stray"});

    EXPECT_EQ(applied.unlocked, Ids{"stray"});
    EXPECT_EQ(applied.folder_removals, Ids{"stray"});
    EXPECT_TRUE(applied.lock_removals.empty());
    EXPECT_FALSE(fs::exists(skills() / "stray"));
    EXPECT_EQ(saved_lock(), lock_);
    EXPECT_EQ(declared_ids(), Ids{"a"});
}

TEST_F(ProjectRemovalTest, AnEditableSkillGoesAsALinkAndItsTargetStays) {
    make_project({}, {}, {});
    // The target lies outside the skills folder, so anything that followed the link would damage
    // files the project does not hold.
    const fs::path target = dir_.write("own-work/e/SKILL.md", "# my own work\n").parent_path();
    fs::create_directory_symlink(target, skills() / "e");
    // Built by hand because install() would create a real folder and record a digest. This entry
    // has no digest, yet the removal accepts it, because an editable skill goes as a link.
    lock_.skills.push_back({.id = "e",
                            .name = "e",
                            .origin = model::LocalOrigin{target, true},
                            .resolved = {"1.0.0", std::nullopt, std::nullopt},
                            .dependencies = {},
                            .groups = {},
                            .depth = 0,
                            .parent_skill = std::nullopt,
                            .required_by = {}});
    lock_.covered_roots = {"e"};
    save_lock();

    EXPECT_EQ(remove({"e"}).folder_removals, Ids{"e"});

    // symlink_status looks at the link itself. A plain exists() follows it and would also report
    // false for a link left behind with its target gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(skills() / "e")));
    EXPECT_EQ(testing::read_file(target / "SKILL.md"), "# my own work\n");
}

TEST_F(ProjectRemovalTest, WithoutCoveredRootsTheDepthZeroEntriesAndTheManifestAreTheRoots) {
    // m is declared but locked below the top; d is reached from the depth-0 entry a.
    make_project({"m"}, {{"a", {"d"}}, {"d", {}, 1, {"a"}}, {"m", {}, 1}}, {});

    EXPECT_EQ(removal_error({"d"}), "Invalid operation: Skill 'd' is required by retained root(s): a");
    const ProjectRemovalPlan applied = remove({"m"});

    EXPECT_EQ(applied.manifest_removals, Ids{"m"});
    EXPECT_EQ(applied.lock_removals, Ids{"m"});
    EXPECT_EQ(applied.retained_roots, Ids{"a"});
    // The removal writes down the roots it worked out, a and m less the removed m, so the saved
    // lock no longer depends on the fallback.
    EXPECT_EQ(saved_lock().covered_roots, Ids{"a"});
    EXPECT_EQ(locked_ids(), (Ids{"a", "d"}));
    EXPECT_TRUE(declared_ids().empty());
}

// Checks the graph rebuild alone. Stale depths and parents go in, and what comes out has to follow
// from the roots and the `dependencies` lists, except for the depth of an entry that no root
// reaches.
TEST(RecomputeLockGraph, WalksFromTheRootsAndForgetsParentsThatAreGone) {
    lock::ProjectLock lock = lock::ProjectLock::create();
    // `required_by` feeds two fields, so it is copied, while `dependencies` is used once and can
    // be moved.
    const auto add = [&](const std::string& id, Ids dependencies, std::uint32_t depth, Ids required_by) {
        lock.skills.push_back({.id = id,
                               .name = id,
                               .origin = model::RepositoryOrigin{"main", id, std::nullopt},
                               .resolved = {},
                               .dependencies = std::move(dependencies),
                               .groups = {},
                               .depth = depth,
                               .parent_skill = required_by.empty() ? std::nullopt : std::optional(required_by.front()),
                               .required_by = required_by});
    };
    add("r", {"x", "y"}, 0, {});
    add("s", {"y"}, 0, {});
    add("x", {"y"}, 1, {"gone"});
    // y starts with a depth that is too large, a parent that is not in the lock, and without its
    // real parents r and s.
    add("y", {}, 3, {"gone", "x"});
    add("orphan", {"y"}, 4, {"gone"});

    // The roots are passed as s, r and must be stored in that order, not sorted.
    recompute_lock_graph(lock, {"s", "r"});

    EXPECT_EQ(lock.covered_roots, (Ids{"s", "r"}));
    struct Expected {
        std::uint32_t depth;
        Ids required_by;
    };
    // y is one step from r and from s but two through x, so the shortest path gives depth 1, while
    // all three count as parents. orphan is reached from no root: it keeps depth 4, loses `gone`,
    // and is not counted as a parent of y.
    const std::map<std::string, Expected> expected = {
        {"r", {0, {}}}, {"s", {0, {}}}, {"x", {1, {"r"}}}, {"y", {1, {"r", "s", "x"}}}, {"orphan", {4, {}}},
    };
    for (const lock::ProjectLockedSkillEntry& entry : lock.skills) {
        const Expected& want = expected.at(entry.id);
        EXPECT_EQ(entry.depth, want.depth) << entry.id;
        EXPECT_EQ(entry.required_by, want.required_by) << entry.id;
        // The parent skill has to be the first of the rebuilt parents, so y gets r, and an entry
        // without parents gets none.
        EXPECT_EQ(entry.parent_skill,
                  want.required_by.empty() ? std::nullopt : std::optional(want.required_by.front()))
            << entry.id;
    }
}

}  // namespace
}  // namespace plumewise::core::project_apply
