/*
 * Exercises the checks that compare a plan for changing a project's skills with the manifest, lock
 * and skill folders as they now stand. Plans, locks and selected skills are built in memory, while
 * manifests and skill folders are written under the fixture's project root. Apart from the id
 * collection test, each test runs a check through service_error_text and compares the resulting
 * text, so the exact wording of the errors is part of what is pinned. Several tests rewrite the
 * same folder or manifest between assertions, so the order of their statements matters.
 */
#include "plumewise/core/project_apply/apply_checks.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "apply_fixture.hpp"
#include "plumewise/foundation/semver/semver.hpp"

namespace plumewise::core::project_apply {
namespace {

namespace fs = std::filesystem;
using core::test::service_error_text;
using placement::DependencyRequest;
using resolution::SelectedSkill;
using test::kZipOrigin;
using test::skill_md;

// Has to equal the text service_error_text gives for a callable that raises no service error,
// because success is asserted by string comparison like any failure.
constexpr const char* kPassed = "(no error)";

// Each helper wraps one check around the smallest input it needs and returns the outcome as text,
// so a test can state success and failure in the same EXPECT_EQ form.
class ApplyChecksTest : public test::ApplyFixture {
protected:
    std::string integrity_error(const lock::ProjectLock& lock, const std::string& id) {
        const std::vector<std::string> ids = {id};
        return service_error_text([&] { check_installed_integrity(ids, lock, skills()); });
    }
    // An empty expected value means planning saw no requirement for the id, which is different
    // from a requirement with no groups.
    std::string manifest_error(const std::string& id, std::optional<DependencyRequest> expected) {
        ProjectSkillPlan plan;
        plan.manifest_expectations = {{id, std::move(expected)}};
        return service_error_text([&] { check_manifest_expectations(plan, root()); });
    }
    // The pointer and count pass the single item as a one-element range. No project folder is
    // involved, so the helper can be static.
    static std::string bundle_error(const SelectedSkill& item, const lock::ProjectLock& lock) {
        return service_error_text([&] { check_bundle_conflicts({&item, 1}, lock); });
    }
    // The one entry stands for the lock state of the roots being kept. The project root is passed
    // along because a locked local origin may be a relative path.
    std::string retained_error(const SelectedSkill& item, const lock::ProjectLockedSkillEntry& retained_entry) {
        lock::ProjectLock retained;
        retained.skills = {retained_entry};
        return service_error_text([&] { check_retained_roots({&item, 1}, retained, root()); });
    }
};

TEST_F(ApplyChecksTest, AffectedIdsAreItemsAndRemovalsSortedOnce) {
    ProjectSkillPlan plan;
    plan.items.push_back(selected("zed"));
    plan.items.push_back(selected("abc"));
    plan.removals = {"zed", "mid"};
    // "zed" is both an item and a removal but appears once, and "mid" shows that ids found only
    // among removals are merged into the sorted order.
    EXPECT_EQ(collect_affected_ids(plan), (std::vector<std::string>{"abc", "mid", "zed"}));
}

TEST_F(ApplyChecksTest, ManifestExpectationsCompareOriginsAndGroupSets) {
    // The groups are deliberately out of order and contain "a" twice. They must compare equal to
    // {"a", "b"}, so the comparison is by set and not by list.
    write("skill-project.toml",
          "[dependencies]\n"
          "pdf = { origin = { type = \"zip-url\", url = \"https://example.com/skill.zip\" }, groups = [\"b\", \"a\", \"a\"] }\n");
    const auto request = [](std::vector<std::string> groups, model::Origin origin = kZipOrigin) {
        return DependencyRequest{.origin = std::move(origin), .skill_id = "pdf", .groups = std::move(groups)};
    };
    const std::string changed = "Invalid operation: manifest requirement for '{id}' changed after planning; retry "
                                "the operation";
    const auto changed_for = [&](const std::string& id) {
        // The replaced length 4 is the length of "{id}". The copy is needed because replace edits
        // its string in place and the template is used for several ids.
        return std::string(changed).replace(changed.find("{id}"), 4, id);
    };

    EXPECT_EQ(manifest_error("pdf", request({"a", "b"})), kPassed);
    EXPECT_EQ(manifest_error("ocr", std::nullopt), kPassed);
    EXPECT_EQ(manifest_error("pdf", request({"a"})), changed_for("pdf"));
    EXPECT_EQ(manifest_error("pdf", request({"a", "b"}, model::ZipUrlOrigin{"https://example.com/other.zip"})),
              changed_for("pdf"));
    // The next two assertions cover both directions of a presence change: a requirement that
    // planning did not see, and one that has since gone. The second fails even with an empty group
    // list, since absence is not the same as no groups.
    EXPECT_EQ(manifest_error("pdf", std::nullopt), changed_for("pdf"));
    EXPECT_EQ(manifest_error("ocr", request({})), changed_for("ocr"));

    // The missing closing bracket makes the TOML unparsable. This must surface as a validation
    // error and not as a changed requirement; only the prefix is compared, leaving the rest of the
    // message free.
    write("skill-project.toml", "[dependencies\n");
    EXPECT_TRUE(manifest_error("pdf", std::nullopt).starts_with("Validation error: ")) << "an unreadable manifest";
}

TEST_F(ApplyChecksTest, LockExpectationsCompareWholeEntries) {
    lock::ProjectLockedSkillEntry entry = installed("pdf");
    entry.required_by = {"app"};
    lock::ProjectLock lock = lock::ProjectLock::create();
    lock.skills = {entry};
    lock::ProjectLockedSkillEntry other_parents = entry;
    other_parents.required_by = {"app", "tool"};
    const std::string changed = "Invalid operation: locked state for 'pdf' changed after planning; retry the operation";
    // Varies three things independently: the entries planning recorded, whether the plan also has
    // "pdf" as an item, and the lock found now, where nullopt means there is no lock.
    const auto lock_error = [&](std::vector<lock::ProjectLockedSkillEntry> expected, bool with_item,
                                const std::optional<lock::ProjectLock>& current) {
        ProjectSkillPlan plan;
        plan.expected_lock_entries = std::move(expected);
        if (with_item) plan.items.push_back(selected("pdf"));
        return service_error_text([&] { check_lock_expectations(plan, current); });
    };

    EXPECT_EQ(lock_error({entry}, true, lock), kPassed);
    EXPECT_EQ(lock_error({}, false, std::nullopt), kPassed);
    // With the whole lock gone the message names skills.lock and not a skill, unlike the later
    // case where a lock exists but lacks the entry.
    EXPECT_EQ(lock_error({entry}, false, std::nullopt),
              "Invalid operation: skills.lock changed after planning; retry the operation");
    EXPECT_EQ(lock_error({other_parents}, true, lock), changed) << "only required_by differs";
    EXPECT_EQ(lock_error({}, true, lock), changed) << "a locked item that planning did not read";
    // No item is planned here, so the failure shows that recorded entries are compared on their
    // own account.
    EXPECT_EQ(lock_error({entry}, false, lock::ProjectLock::create()), changed) << "an entry that went away";
}

TEST_F(ApplyChecksTest, IntegrityComparesInstalledFoldersWithEveryRecordedDigest) {
    const std::string modified = "Invalid operation: installed skill 'pdf' was modified; restore or remove local "
                                 "edits before changing managed state";
    struct Case {
        const char* name;
        // Runs after the skill is installed but before the entry is copied into the lock, so it
        // can alter the lock, the entry or the files on disk.
        std::function<void(lock::ProjectLock&, lock::ProjectLockedSkillEntry&)> arrange;
        std::string expected;
    };
    // Has the same prefix as a real digest but a made-up body of 64 letters, so it stands for
    // content other than the installed folder's.
    const std::string other_digest = "sha256-tree-v2:" + std::string(64, 'a');
    const std::vector<Case> cases = {
        {"unchanged", [](lock::ProjectLock&, lock::ProjectLockedSkillEntry&) {}, kPassed},
        {"edited", [&](lock::ProjectLock&, lock::ProjectLockedSkillEntry&) { write("skills/pdf/notes.md", "mine"); }, modified},
        {"no recorded digest", [](lock::ProjectLock&, lock::ProjectLockedSkillEntry& entry) { entry.resolved.checksum.reset(); },
         "Invalid operation: installed skill 'pdf' has no recorded integrity digest; regenerate the lock before "
         "changing managed state"},
        {"member digest differs",
         [&](lock::ProjectLock& lock, lock::ProjectLockedSkillEntry&) {
             // The folder still matches the entry's own checksum; only the bundle's digest
             // disagrees. The error is therefore about conflicting records and not about a
             // modified skill.
             lock.bundles = {{"kit", "1.0.0", "kit.zip", "d", {{"pdf", other_digest, false}}}};
         },
         "Invalid operation: installed skill 'pdf' has conflicting recorded ownership digests"},
        {"override not permitted",
         [&](lock::ProjectLock& lock, lock::ProjectLockedSkillEntry& entry) {
             // Entry, bundle and override all carry the folder's real digest, which leaves the
             // false flag on the member as the only reason to refuse.
             lock.bundles = {{"kit", "1.0.0", "kit.zip", "d", {{"pdf", *entry.resolved.checksum, false}}}};
             lock.overrides = {{"pdf", "local", *entry.resolved.checksum}};
         },
         "Invalid operation: personal override 'pdf' is no longer permitted by every bundle owner"},
        {"override content governs",
         [&](lock::ProjectLock& lock, lock::ProjectLockedSkillEntry& entry) {
             // The override must take the real digest before the entry's checksum is overwritten.
             // Afterwards bundle and entry both hold other_digest, and the folder matches the
             // override alone, which is enough to pass.
             lock.bundles = {{"kit", "1.0.0", "kit.zip", "d", {{"pdf", other_digest, true}}}};
             lock.overrides = {{"pdf", "local", *entry.resolved.checksum}};
             entry.resolved.checksum = other_digest;
         },
         kPassed},
        {"override edited",
         [&](lock::ProjectLock& lock, lock::ProjectLockedSkillEntry& entry) {
             lock.overrides = {{"pdf", "local", *entry.resolved.checksum}};
             write("skills/pdf/notes.md", "mine");
         },
         modified},
        {"editable and edited",
         [&](lock::ProjectLock&, lock::ProjectLockedSkillEntry& entry) {
             // The true flag marks the local origin as editable. Neither the edit nor the missing
             // checksum is an error then, though each is one for the default origin in the cases
             // above.
             entry.origin = model::LocalOrigin{root() / "mine", true};
             entry.resolved.checksum.reset();
             write("skills/pdf/notes.md", "mine");
         },
         kPassed},
        {"editable bundle member edited",
         [&](lock::ProjectLock& lock, lock::ProjectLockedSkillEntry& entry) {
             // Being editable does not exempt a skill that a bundle also owns: the edited folder
             // is still held to a recorded digest.
             lock.bundles = {{"kit", "1.0.0", "kit.zip", "d", {{"pdf", *entry.resolved.checksum, false}}}};
             entry.origin = model::LocalOrigin{root() / "mine", true};
             write("skills/pdf/notes.md", "mine");
         },
         modified},
        {"not installed",
         [&](lock::ProjectLock&, lock::ProjectLockedSkillEntry& entry) {
             // A missing checksum is refused while the folder exists, so passing here shows that
             // an absent folder is skipped before its records are judged.
             entry.resolved.checksum.reset();
             fs::remove_all(skills() / "pdf");
         },
         kPassed},
    };
    for (const Case& c : cases) {
        // Clears files such as notes.md left by the previous case; otherwise the folder would
        // start out with another case's edits.
        fs::remove_all(skills() / "pdf");
        lock::ProjectLockedSkillEntry entry = installed("pdf");
        lock::ProjectLock lock = lock::ProjectLock::create();
        c.arrange(lock, entry);
        // Must follow arrange, because the lock stores a copy and later changes to entry would not
        // reach it.
        lock.skills = {entry};
        EXPECT_EQ(integrity_error(lock, "pdf"), c.expected) << c.name;
    }
}

TEST_F(ApplyChecksTest, ABundleMemberMustCarryTheBundlesOrAPermittedOverridesContent) {
    const SelectedSkill item = selected("pdf");
    const std::string digest = *item.resolved().checksum;
    const std::string other = "sha256-tree-v2:" + std::string(64, 'b');
    // Builds a lock with one bundle holding "pdf"; a personal override is added only when a digest
    // for it is given.
    const auto lock_with = [](std::string member_digest, bool overridable,
                              std::optional<std::string> override_digest) {
        lock::ProjectLock lock = lock::ProjectLock::create();
        lock.bundles = {{"kit", "1.0.0", "kit.zip", "d", {{"pdf", std::move(member_digest), overridable}}}};
        if (override_digest) lock.overrides = {{"pdf", "local", *override_digest}};
        return lock;
    };

    EXPECT_EQ(bundle_error(item, lock_with(digest, false, std::nullopt)), kPassed);
    EXPECT_EQ(bundle_error(item, lock_with(other, false, std::nullopt)),
              "Invalid operation: individual skill 'pdf' conflicts with installed bundle 'kit'");
    // The item differs from the bundle's content but equals the override's, and the member allows
    // overriding, so both conditions for departing from the bundle are met.
    EXPECT_EQ(bundle_error(item, lock_with(other, true, digest)), kPassed);
    // The item matches the bundle's digest and still fails: an override the bundle does not permit
    // is refused even when its content is identical.
    EXPECT_EQ(bundle_error(item, lock_with(digest, false, digest)),
              "Invalid operation: personal override 'pdf' is not permitted by bundle 'kit'");
}

TEST_F(ApplyChecksTest, RetainedRootsMustHaveLockedTheSameContent) {
    const fs::path folder = write("tools/pdf/SKILL.md", skill_md("pdf")).parent_path();
    const SelectedSkill item = selected("pdf", 1, "v1", model::LocalOrigin{folder, false});
    lock::ProjectLockedSkillEntry entry;
    entry.id = "pdf";
    // Spelled differently from the item's origin, which uses the folder path returned by write,
    // yet both must resolve to the same place.
    entry.origin = model::LocalOrigin{"./tools/pdf", false};
    entry.resolved.version = "1.0.0";
    const std::string incompatible =
        "Invalid operation: skill 'pdf' is already required by retained roots with incompatible content";

    EXPECT_EQ(retained_error(item, entry), kPassed) << "a relative path is read from the project root";
    // Changes the version alone, keeping the origin, to show that a matching source is not
    // sufficient. The next case does the reverse.
    lock::ProjectLockedSkillEntry older = entry;
    older.resolved.version = "0.9.0";
    EXPECT_EQ(retained_error(item, older), incompatible);
    lock::ProjectLockedSkillEntry elsewhere = entry;
    elsewhere.origin = kZipOrigin;
    EXPECT_EQ(retained_error(item, elsewhere), incompatible);
    // Without a retained lock there is nothing to be incompatible with.
    EXPECT_EQ(service_error_text([&] { check_retained_roots({&item, 1}, std::nullopt, root()); }), kPassed);
}

TEST_F(ApplyChecksTest, DestinationsMustBeKnownToTheLockOrABundle) {
    write("skills/pdf/SKILL.md", skill_md("pdf"));
    const SelectedSkill item = selected("pdf");
    const auto destination_error = [&](const std::optional<lock::ProjectLock>& lock) {
        return service_error_text([&] { check_unmanaged_destinations({&item, 1}, lock, skills()); });
    };
    lock::ProjectLock locked = lock::ProjectLock::create();
    locked.skills = {installed("pdf")};
    lock::ProjectLock bundled = lock::ProjectLock::create();
    // The member digest "x" matches no content, yet the destination is accepted below: this check
    // asks only whether the id is known, not whether the folder is intact.
    bundled.bundles = {{"kit", "1.0.0", "kit.zip", "d", {{"pdf", "x", false}}}};
    const std::string unmanaged = "Invalid operation: installed destination for 'pdf' is unmanaged; move or remove it "
                                  "before adding the skill";

    EXPECT_EQ(destination_error(std::nullopt), unmanaged);
    // An empty lock gives no more claim to the existing folder than having no lock at all.
    EXPECT_EQ(destination_error(lock::ProjectLock::create()), unmanaged);
    EXPECT_EQ(destination_error(locked), kPassed);
    EXPECT_EQ(destination_error(bundled), kPassed);
    // Once the folder is gone nothing can be overwritten, so the same call that failed first now
    // passes without any lock.
    fs::remove_all(skills() / "pdf");
    EXPECT_EQ(destination_error(std::nullopt), kPassed);
}

}  // namespace
}  // namespace plumewise::core::project_apply
