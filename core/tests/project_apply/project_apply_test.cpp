/*
 * Applies plans of skills to place and remove to a scratch project, then compares folders,
 * registry, manifest and lock with what should be there. A test usually installs some skills and
 * saves a lock, fills a plan, and moves it into apply or apply_error, which use it up. Failures
 * are provoked by a link in a prepared folder, which placement refuses with an error naming that
 * link. The later tests bring their own writer lease or rollback journal and check who undoes the
 * files, who clears the recovery markers and who still holds the lease afterwards.
 */
#include "plumewise/core/project_apply/project_apply.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "apply_fixture.hpp"
#include "plumewise/core/manifest/manifest_loading.hpp"
#include "plumewise/core/project_state/file_rollback.hpp"
#include "plumewise/testing/tree_snapshot.hpp"

namespace plumewise::core::project_apply {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::tree_snapshot;
using plumewise::testing::read_file;
using resolution::SelectedSkill;
using test::kZipOrigin;
using test::skill_md;

class ProjectApplyTest : public test::ApplyFixture {
protected:
    /// A plan that places `items`.
    static ProjectSkillPlan placing(std::vector<SelectedSkill> items) {
        // Everything except the items keeps its default, and by default the lock is written.
        ProjectSkillPlan plan;
        plan.items = std::move(items);
        return plan;
    }
    /// A skill whose prepared folder holds a link, which its placement refuses, naming the link.
    static SelectedSkill unplaceable(const std::string& id, std::uint32_t depth = 0) {
        SelectedSkill item = selected(id, depth);
        fs::create_symlink("/etc/hostname", link_of(item));
        return item;
    }
    // The file name carries the id, as in link-two_1, so that refused_id can read it back from an
    // error.
    static fs::path link_of(const SelectedSkill& item) {
        return item.installed.fetched.skill_dir / ("link-" + item.skill_id());
    }
    /// Ends `plan` with the unplaceable "thr_1", writing the lock over `lock`'s entries; returns
    /// the error the apply then fails with.
    static std::string failing_last(ProjectSkillPlan& plan, const lock::ProjectLock& lock) {
        SelectedSkill third = unplaceable("thr_1");
        // The text must be built before the item is moved into the plan, since it reads the item's
        // folder and id.
        const std::string refusal = "Validation error: refusing to copy symlink: " + link_of(third).string();
        plan.items.push_back(std::move(third));
        // The plan expects the lock exactly as saved, so the apply gets past that comparison and
        // fails at the link instead.
        plan.expected_lock_entries = lock.skills;
        plan.write_lock = true;
        return refusal;
    }
    /// The id of the skill whose link a placement refused.
    static std::string refused_id(const std::string& error) {
        const std::string prefix = "Validation error: refusing to copy symlink: ";
        // An error of another kind comes back in parentheses, so it cannot pass for a skill id.
        if (!error.starts_with(prefix)) return "(" + error + ")";
        // For a path ending in link-zed_1, the file name is taken and its first five characters
        // are dropped, which leaves zed_1.
        return fs::path(error.substr(prefix.size())).filename().string().substr(std::string("link-").size());
    }
    // A marker can stand in the project and in the skills folder; the result names those that
    // exist, so empty means that both are gone.
    std::vector<std::string> markers() const {
        std::vector<std::string> found;
        for (const fs::path& marker :
             {root() / ".plumewise/recovery-required", skills() / ".plumewise-recovery-required"}) {
            if (fs::exists(marker)) found.push_back(marker.string());
        }
        return found;
    }
};

TEST_F(ProjectApplyTest, PlacesRegistersAndRecordsANewProjectFromNothing) {
    SelectedSkill root_item = selected("app_1");
    root_item.dependencies = {"lib_1"};
    root_item.groups = {"dev"};
    SelectedSkill dependency = selected("lib_1", 1);
    dependency.required_by = {"app_1"};
    ProjectSkillPlan plan = placing({});
    plan.items.push_back(std::move(root_item));
    plan.items.push_back(std::move(dependency));
    plan.covered_roots = {"app_1"};
    plan.manifest_updates = {{.origin = kZipOrigin, .skill_id = "app_1", .groups = {"dev"}}};

    // The result does not follow the order of placement: lib_1, at depth 1, is placed before app_1
    // but listed after it.
    EXPECT_EQ(apply(std::move(plan)), (ProjectApplyResult{.placed = {"app_1", "lib_1"}, .removals = {}}));

    EXPECT_EQ(read_file(skills() / "lib_1/SKILL.md"), skill_md("lib_1"));
    ASSERT_TRUE(registered("app_1"));
    // The registry must point at the installed copy, not at the prepared folder the skill came
    // from.
    EXPECT_EQ(registered("app_1")->skill_file, skills() / "app_1/SKILL.md");
    const auto manifest = manifest::load_project_manifest(root() / "skill-project.toml");
    EXPECT_EQ(manifest.dependencies->entries.count("app_1"), 1u);

    const lock::ProjectLock lock = lock::ProjectLock::load(lock_path());
    EXPECT_EQ(lock.covered_roots, std::vector<std::string>{"app_1"});
    ASSERT_EQ(lock.skills.size(), 2u);
    EXPECT_EQ(lock.skills[0].groups, std::vector<std::string>{"dev"});
    EXPECT_EQ(lock.skills[0].dependencies, std::vector<std::string>{"lib_1"});
    EXPECT_EQ(lock.skills[0].parent_skill, std::nullopt);
    EXPECT_EQ(lock.skills[1].depth, 1u);
    // The test sets only required_by on lib_1; the parent is worked out from it when the lock is
    // written.
    EXPECT_EQ(lock.skills[1].parent_skill, "app_1");
    // The digest is taken again from the installed folder, so the recorded checksum has to match
    // what was really placed.
    EXPECT_EQ(lock.skills[1].resolved.checksum, model::content_digest_v2(skills() / "lib_1"));
    EXPECT_TRUE(markers().empty()) << "the lease is released";
}

TEST_F(ProjectApplyTest, PlacesDeepestFirstThenByIdOnEachLevel) {
    // Every item is refused, so each apply names the first one it tried; dropping that one shows
    // the next.
    std::vector<std::pair<std::string, std::uint32_t>> remaining = {
        {"app_1", 0}, {"ray_1", 1}, {"bee_1", 1}, {"zed_1", 2}};
    std::vector<std::string> order;
    // The first round names zed_1, the only item at depth 2. bee_1 then comes before ray_1,
    // although the list has them the other way round, and app_1 at depth 0 is last. The plan is
    // used up by each apply, so the items are built anew, and the loop ends only once each name
    // has been dropped from the list.
    while (!remaining.empty()) {
        std::vector<SelectedSkill> items;
        for (const auto& item : remaining) items.push_back(unplaceable(item.first, item.second));
        order.push_back(refused_id(apply_error(placing(std::move(items)))));
        std::erase_if(remaining, [&](const auto& item) { return item.first == order.back(); });
    }
    EXPECT_EQ(order, (std::vector<std::string>{"zed_1", "bee_1", "ray_1", "app_1"}));
}

TEST_F(ProjectApplyTest, WithoutWriteLockTheLockStaysUntouched) {
    lock::ProjectLock lock = lock::ProjectLock::create();
    lock.skills = {installed("old_1")};
    save_lock(lock);
    // Comparing the raw text also catches a rewrite that would load as an equal lock.
    const std::string before = read_file(lock_path());
    ProjectSkillPlan plan = placing({});
    plan.items.push_back(selected("new_1"));
    plan.write_lock = false;

    apply(std::move(plan));

    EXPECT_EQ(read_file(lock_path()), before);
    EXPECT_TRUE(fs::exists(skills() / "new_1/SKILL.md"));
    EXPECT_TRUE(registered("new_1"));
}

TEST_F(ProjectApplyTest, MergesPlacedEntriesWithRetainedOnesAndDropsRemovals) {
    lock::ProjectLockedSkillEntry shared = installed("shared");
    shared.depth = 1;
    shared.required_by = {"app_a"};
    shared.parent_skill = "app_a";
    lock::ProjectLockedSkillEntry kept = installed("kept");
    lock::ProjectLockedSkillEntry gone = installed("gone");
    lock::ProjectLock lock = lock::ProjectLock::create();
    lock.skills = {shared, kept, gone};
    lock.covered_roots = {"app_a"};
    save_lock(lock);

    lock::ProjectLock retained;
    // Differs from the saved entry only in required_by, so the written lock shows whether the
    // retained version replaced the one on disk.
    lock::ProjectLockedSkillEntry kept_update = kept;
    kept_update.required_by = {"app_z"};
    // Present in the retained lock but not in the lock on disk; the two entries expected below
    // show that it must not be added.
    lock::ProjectLockedSkillEntry stranger = installed("stranger");
    retained.skills = {shared, kept_update, stranger};

    SelectedSkill item = selected("shared", 2);
    item.required_by = {"app_b"};
    ProjectSkillPlan plan = placing({});
    plan.items.push_back(std::move(item));
    // Only the entries that the plan replaces or removes are listed here; kept is left out and the
    // apply still goes through.
    plan.expected_lock_entries = {shared, gone};
    plan.removals = {"gone"};
    plan.retained_lock = retained;
    plan.covered_roots = {"app_b"};

    EXPECT_EQ(apply(std::move(plan)), (ProjectApplyResult{.placed = {"shared"}, .removals = {"gone"}}));

    const lock::ProjectLock written = lock::ProjectLock::load(lock_path());
    ASSERT_EQ(written.skills.size(), 2u);
    // The lock was saved as shared, kept, gone and comes back sorted by id, with kept first.
    EXPECT_EQ(written.skills[0], kept_update);
    const lock::ProjectLockedSkillEntry& merged = written.skills[1];
    EXPECT_EQ(merged.id, "shared");
    // The placed item names app_b and the existing entry app_a, and the merged entry holds both.
    // The parent stays app_a, and the depth stays 1 instead of going to the new item's 2.
    EXPECT_EQ(merged.required_by, (std::vector<std::string>{"app_a", "app_b"}));
    EXPECT_EQ(merged.parent_skill, "app_a");
    EXPECT_EQ(merged.depth, 1u);
    EXPECT_EQ(written.covered_roots, (std::vector<std::string>{"app_a", "app_b"}));
    EXPECT_FALSE(fs::exists(skills() / "gone"));
    EXPECT_FALSE(registered("gone"));
}

TEST_F(ProjectApplyTest, ARemovalThatABundleOwnsKeepsItsFolderAndRegistrationButLeavesTheLock) {
    const lock::ProjectLockedSkillEntry member = installed("pdf_1");
    lock::ProjectLock lock = lock::ProjectLock::create();
    lock.skills = {member, installed("old_1")};
    // The bundle lists pdf_1 with the checksum it was installed with, which makes it the owner of
    // that skill; old_1 belongs to no bundle.
    lock.bundles = {lock::ProjectLockedBundleEntry{"kit", "1.0.0", "kit.zip", "d", {{"pdf_1", *member.resolved.checksum, false}}}};
    save_lock(lock);
    ProjectSkillPlan plan = placing({});
    plan.removals = {"pdf_1", "old_1"};
    plan.expected_lock_entries = lock.skills;

    // Both ids are reported as removed, sorted, even though the folder of pdf_1 stays.
    EXPECT_EQ(apply(std::move(plan)).removals, (std::vector<std::string>{"old_1", "pdf_1"}));

    EXPECT_TRUE(fs::exists(skills() / "pdf_1/SKILL.md"));
    EXPECT_TRUE(registered("pdf_1"));
    EXPECT_FALSE(fs::exists(skills() / "old_1"));
    EXPECT_FALSE(registered("old_1"));
    const lock::ProjectLock written = lock::ProjectLock::load(lock_path());
    // Both skill entries go, while the bundle record that still accounts for pdf_1 is left as it
    // was.
    EXPECT_TRUE(written.skills.empty());
    EXPECT_EQ(written.bundles, lock.bundles);
}

TEST_F(ProjectApplyTest, AFailedPlacementPutsFoldersAndRegistrationsBack) {
    lock::ProjectLock lock = lock::ProjectLock::create();
    lock.skills = {installed("one_1", "old one"), installed("two_1", "old two")};
    save_lock(lock);
    // Taken after the lock is saved and before the apply, so it holds the old folders and the old
    // lock together.
    const auto tree_before = tree_snapshot(root());
    const auto one_before = registered("one_1");
    const auto two_before = registered("two_1");
    ProjectSkillPlan plan = placing({});
    plan.items.push_back(selected("one_1", 0, "new one"));
    plan.items.push_back(selected("two_1", 0, "new two"));
    // At equal depth placement goes by id: one_1, thr_1, two_1. So one_1 has already been replaced
    // when thr_1 is refused, and there is something to put back.
    const std::string refusal = failing_last(plan, lock);

    EXPECT_EQ(apply_error(std::move(plan)), refusal);

    EXPECT_EQ(tree_snapshot(root()), tree_before);
    EXPECT_EQ(registered("one_1"), one_before);
    EXPECT_EQ(registered("two_1"), two_before);
    // thr_1 was not registered before, so putting things back means that it has no registration at
    // all.
    EXPECT_FALSE(registered("thr_1"));
    EXPECT_TRUE(backup_folders().empty()) << "the journal's backups go once restored";
}

TEST_F(ProjectApplyTest, UnderACallersJournalThatCoversItAFailurePutsBackOnlyTheRegistry) {
    for (const bool covering : {true, false}) {
        SCOPED_TRACE(covering ? "the caller's journal covers the apply" : "it misses a placed skill");
        lock::ProjectLock lock = lock::ProjectLock::create();
        lock.skills = {installed("one_1", "old one")};
        save_lock(lock);
        const auto tree_before = tree_snapshot(root());
        const auto one_before = registered("one_1");
        project_state::WriterLease lease = project_state::WriterLease::acquire(root(), skills(), "install");
        // The plan touches one_1 and thr_1. A journal naming both covers it; one naming just thr_1
        // does not, and the apply then has to look after the files itself.
        const std::vector<std::string> journaled =
            covering ? std::vector<std::string>{"one_1", "thr_1"} : std::vector<std::string>{"thr_1"};
        project_state::FileRollback journal = project_state::FileRollback::capture(root(), skills(), journaled, std::nullopt, &lease);
        ProjectSkillPlan plan = placing({});
        plan.items.push_back(selected("one_1", 0, "new one"));
        const std::string refusal = failing_last(plan, lock);

        // Calls the apply directly in order to hand over both the lease and the journal.
        EXPECT_EQ(core::test::service_error_text(
                      [&] { apply_project_plan(std::move(plan), service(), root(), &lease, {}, &journal); }),
                  refusal);

        // The registry is put back in both rounds, whoever is responsible for the files.
        EXPECT_EQ(registered("one_1"), one_before);
        EXPECT_FALSE(registered("thr_1"));
        // Covered, the files wait for the caller's undo; else the apply put back what it journaled.
        EXPECT_EQ(read_file(skills() / "one_1/SKILL.md"), skill_md("one_1", covering ? "new one" : "old one"));
        // The one folder left is the caller's own journal; when the apply had to keep backups of
        // its own, they are gone by now.
        EXPECT_EQ(backup_folders().size(), 1u);
        // The files are restored while the lease is still held. The lease must then be released,
        // or the next round could not acquire it.
        std::move(journal).restore_all();
        std::move(lease).release();
        EXPECT_EQ(tree_snapshot(root()), tree_before);
        EXPECT_TRUE(backup_folders().empty());
    }
}

TEST_F(ProjectApplyTest, AFailedRestoreLeavesTheMarkersUntilTheNextWriterFindsTheBackupsGone) {
    const std::string interrupted = "Invalid operation: A previous Plumewise mutation was interrupted; inspect '" +
                                    (root() / ".plumewise/recovery-required").string() +
                                    "' before changing managed state";
    for (const bool borrowed : {false, true}) {
        SCOPED_TRACE(borrowed ? "borrowed lease" : "own lease");
        save_lock(lock::ProjectLock::create());
        // The first skill's workspace is the whole recovery folder: releasing it after its
        // placement takes the journal's backups with it, and the second skill cannot be placed.
        ProjectSkillPlan plan = placing({});
        plan.items.push_back(selected_in(placement::FetchWorkspace(storage::TempCheckout(project_state::project_recovery_folder(root()))),
                                         "one_1", 0, "v1", kZipOrigin));
        plan.items.push_back(unplaceable("two_1"));
        // Empty in the first round, where the apply takes its own lease; in the second it holds
        // the lease that the test lends out.
        std::optional<project_state::WriterLease> lent;
        if (borrowed) lent.emplace(project_state::WriterLease::acquire(root(), skills(), "bundle change"));

        const std::string error = apply_error(std::move(plan), lent ? &*lent : nullptr);

        // The message keeps the cause that stopped the apply and adds the failed recovery behind
        // it, so neither hides the other.
        EXPECT_THAT(error, StartsWith("Invalid operation: Validation error: refusing to copy symlink: "));
        EXPECT_THAT(error, HasSubstr("; project recovery failed: "));
        if (lent) {
            EXPECT_EQ(core::test::service_error_text([&] { std::move(*lent).release(); }), interrupted)
                << "the owner's release must not clear what a person has to inspect";
        }
        EXPECT_EQ(markers().size(), 2u);
        // The backups they name are gone with the workspace: nothing is left to put back.
        EXPECT_EQ(core::test::service_error_text([&] { project_state::WriterLease::acquire(root(), skills(), "next").release(); }),
                  "(no error)");
        EXPECT_TRUE(markers().empty());
        // one_1 was placed and could not be taken back. The saved lock does not record it, so in
        // the next round its folder would count as unmanaged and be refused before the failure
        // this test is after.
        fs::remove_all(skills() / "one_1");
    }
}

TEST_F(ProjectApplyTest, WorksUnderASuppliedLeaseOnlyWhenItCoversProjectAndSkills) {
    const fs::path other = dir_.path() / "other";
    // A valid lease, but for another project, so the refusal below is about what it covers and not
    // about whether it is held.
    project_state::WriterLease foreign = project_state::WriterLease::acquire(other, other / "skills", "other change");
    ProjectSkillPlan refused = placing({});
    refused.items.push_back(selected("new_1"));

    EXPECT_EQ(apply_error(std::move(refused), &foreign),
              "Invalid operation: The supplied writer lease does not cover this project and destination");
    EXPECT_FALSE(fs::exists(skills() / "new_1"));
    std::move(foreign).release();

    project_state::WriterLease own = project_state::WriterLease::acquire(root(), skills(), "bundle change");
    ProjectSkillPlan plan = placing({});
    plan.items.push_back(selected("new_1"));
    apply(std::move(plan), &own);

    EXPECT_TRUE(fs::exists(skills() / "new_1/SKILL.md"));
    // The finished change took its markers away; the lease itself stays with its owner.
    EXPECT_TRUE(markers().empty());
    // A second writer is still turned away, which shows that the apply did not release a lease it
    // had only borrowed.
    EXPECT_EQ(core::test::service_error_text([&] { project_state::WriterLease::acquire(root(), skills(), "next"); }),
              "Invalid operation: Another Plumewise writer is changing managed state (" +
                  (root() / ".plumewise/state.lock").string() + ")");
    std::move(own).release();
    EXPECT_TRUE(markers().empty());
}

TEST_F(ProjectApplyTest, RefusesAnUnmanagedDestinationWithoutChangingAnything) {
    write("skills/hello-skill/SKILL.md", skill_md("hello-skill", "someone else's"));
    // The link points at nothing, so a check that follows links would see a free destination; the
    // link itself has to count as occupying the name.
    fs::create_directory_symlink(dir_.path() / "nowhere", skills() / "dangling");
    const auto tree_before = tree_snapshot(root());
    const std::string refusal = "Invalid operation: installed destination for '{id}' is unmanaged; move or remove it "
                                "before adding the skill";

    for (const std::string id : {"hello-skill", "dangling"}) {
        ProjectSkillPlan plan = placing({});
        plan.items.push_back(selected(id));
        // With a manifest update in the plan, a manifest written before the refusal would show up
        // in the snapshot.
        plan.manifest_updates = {{.origin = kZipOrigin, .skill_id = id, .groups = {}}};
        std::string expected = refusal;
        // Swaps the four characters of {id} for the real id.
        expected.replace(expected.find("{id}"), 4, id);

        EXPECT_EQ(apply_error(std::move(plan)), expected);
        EXPECT_EQ(tree_snapshot(root()), tree_before);
        EXPECT_FALSE(registered(id));
    }
}

TEST_F(ProjectApplyTest, PrepareRunsTheChecksWithoutTheLease) {
    write("skills/hello-skill/SKILL.md", skill_md("hello-skill"));
    ProjectSkillPlan plan = placing({});
    plan.items.push_back(selected("hello-skill"));
    // Clears the state folder first, so that its absence after the call shows that prepare did not
    // create it.
    fs::remove_all(root() / ".plumewise");

    EXPECT_THAT(core::test::service_error_text([&] { prepare_project_apply(plan, root(), skills()); }),
                HasSubstr("installed destination for 'hello-skill' is unmanaged"));
    EXPECT_FALSE(fs::exists(root() / ".plumewise"));

    lock::ProjectLockedSkillEntry retained_entry = installed("lib_1");
    // The retained entry now differs in version from the lib_1 being placed, which makes the two
    // incompatible.
    retained_entry.resolved.version = "0.9.0";
    ProjectSkillPlan retained = placing({});
    retained.items.push_back(selected("lib_1"));
    retained.retained_lock = lock::ProjectLock{};
    retained.retained_lock->skills = {retained_entry};
    // This test saves no lock, so a folder left here would count as unmanaged and could be refused
    // for that reason instead.
    fs::remove_all(skills() / "lib_1");
    EXPECT_EQ(core::test::service_error_text([&] { prepare_project_apply(retained, root(), skills()); }),
              "Invalid operation: skill 'lib_1' is already required by retained roots with incompatible content")
        << "checked even before the project has a lock";
}

TEST_F(ProjectApplyTest, AnUnreadableLockIsAConfigurationError) {
    write("skills.lock", "not a lock [");
    // Even a plan without items fails, because the existing lock is read whatever the plan holds.
    EXPECT_THAT(apply_error(placing({})), StartsWith("Configuration error: Failed to load skills.lock: "));
    // The failed apply must not leave markers that would hold up the next writer.
    EXPECT_TRUE(markers().empty());
}

}  // namespace
}  // namespace plumewise::core::project_apply
