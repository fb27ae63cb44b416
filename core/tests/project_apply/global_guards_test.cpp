// The guards of the installing global changes against real folders and links: what a retained
// root still needs, which destinations may be replaced, and the backups with their way back.

#include "plumewise/core/project_apply/global_guards.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../model/service_error_text.hpp"
#include "plumewise/core/model/content_digest.hpp"
#include "plumewise/testing/scratch_dir.hpp"
#include "plumewise/testing/tree_snapshot.hpp"

namespace plumewise::core::project_apply {
namespace {

namespace fs = std::filesystem;
using core::test::service_error_text;
using Ids = std::vector<std::string>;

// The lock is built in memory and passed straight to the guards, without being saved, while the
// destinations are real folders and links below `skills`.
class GlobalGuardsTest : public ::testing::Test {
protected:
    fs::path skills() const { return dir_.path() / "skills"; }
    fs::path write(const fs::path& relative, const std::string& content) const { return dir_.write(relative, content); }

    /// Locks `id` with `origin`; with `digest_of`, the digest of that folder.
    lock::GlobalLockedSkillEntry& lock_entry(const std::string& id, model::Origin origin, Ids dependencies = {},
                                             const fs::path& digest_of = {}) {
        lock::GlobalLockedSkillEntry entry;
        entry.id = id;
        entry.name = id;
        entry.origin = std::move(origin);
        entry.resolved = {.version = "1.0.0", .commit_hash = std::nullopt, .checksum = std::nullopt};
        // Without a folder the checksum stays empty, which is how a test gets a locked skill that
        // has no proof of its content.
        if (!digest_of.empty()) entry.resolved.checksum = model::content_digest_v2(digest_of);
        entry.dependencies = std::move(dependencies);
        lock_.skills.push_back(std::move(entry));
        // The reference points into the vector, and the next call may move the entries, so use it
        // or copy from it before locking another skill.
        return lock_.skills.back();
    }
    // Two of these origins differ in the skill's name alone, which is enough to make them unequal.
    model::Origin repository(const std::string& skill) const { return model::RepositoryOrigin{"main", skill, std::nullopt}; }

    testing::ScratchDir dir_;
    lock::GlobalLock lock_ = lock::GlobalLock::create();
};

TEST_F(GlobalGuardsTest, ASkillARetainedRootNeedsMayOnlyComeBackAsRecorded) {
    // Roots a and b share s; the change selects a only, so b is retained.
    lock_.covered_roots = {"a", "b"};
    lock_entry("a", repository("a"), {"s"});
    // `gone` is named as a dependency but gets no entry of its own, so b needs something the lock
    // cannot describe.
    lock_entry("b", repository("b"), {"s", "gone"});
    // Copied by value, so the request "as recorded" carries just what the lock holds for s.
    const lock::Resolved recorded = lock_entry("s", repository("s")).resolved;
    const lock::Resolved newer{.version = "2.0.0", .commit_hash = std::nullopt, .checksum = std::nullopt};

    struct Case {
        const char* name;
        std::string id;
        model::Origin origin;
        lock::Resolved resolved;
        std::string error;
    };
    // From the retained root b the walk reaches s and gone. So s passes with its recorded origin
    // and resolution, and a change in either is refused; gone is refused for want of an entry to
    // compare with. The root a may move to 2.0.0 because it is the selected one, and new because b
    // does not lead to it.
    const Case cases[] = {
        {"shared at a new version", "s", repository("s"), newer,
         "Configuration error: global skill 's' is required by a retained root with incompatible content; update all "
         "owning roots together"},
        {"shared from another origin", "s", repository("elsewhere"), recorded,
         "Configuration error: global skill 's' is required by a retained root with incompatible content; update all "
         "owning roots together"},
        {"shared as recorded", "s", repository("s"), recorded, "(no error)"},
        {"needed but unlocked", "gone", repository("gone"), newer,
         "Configuration error: retained global roots require 'gone', but it is absent from global-skills.lock"},
        {"the selected root itself", "a", repository("a"), newer, "(no error)"},
        {"reached by nothing retained", "new", repository("new"), newer, "(no error)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(service_error_text([&] { check_retained_root_compatibility(lock_, IdSet{"a"}, c.id, c.origin, c.resolved); }),
                  c.error)
            << c.name;
    }
}

TEST_F(GlobalGuardsTest, ADestinationIsReplacedOnlyWhenTheLockVouchesForIt) {
    const fs::path own = write("own/SKILL.md", "# mine\n").parent_path();
    const fs::path locked = write("skills/locked/SKILL.md", "# locked\n").parent_path();
    // The digest is taken from the folder as it stands and nothing touches it afterwards, so this
    // is the one folder below whose content matches its lock entry.
    lock_entry("locked", repository("locked"), {}, locked);
    const fs::path edited = write("skills/edited/SKILL.md", "# edited\n").parent_path();
    lock_entry("edited", repository("edited"), {}, edited);
    // Written after the digest was taken. The SKILL.md is unchanged, so the added file alone makes
    // the folder count as modified.
    write("skills/edited/notes.md", "a local edit\n");
    write("skills/unproven/SKILL.md", "# unproven\n");
    lock_entry("unproven", repository("unproven"));
    write("skills/editable/SKILL.md", "# whatever the user made of it\n");
    // The digest belongs to `own`, whose text differs from what stands at the destination. It
    // passes all the same, so an editable skill is not held to its digest.
    lock_entry("editable", model::LocalOrigin{own, true}, {}, own);
    write("skills/stray/SKILL.md", "# not ours\n");
    // The link leads to a real skill, but the lock has no entry for its id, so it counts as
    // untracked content just as a folder does.
    fs::create_directory_symlink(own, skills() / "stray-link");
    lock_entry("absent", repository("absent"));

    struct Case {
        std::string id;
        DestinationRules rules;
        std::string error;
    };
    // These rules waive the missing digest and nothing else: `unproven` passes with them, while
    // `edited` and `stray-link` are still refused. `modified_before` replaces the last words of
    // the message for a modified skill, which otherwise ends in "replacement".
    const DestinationRules install{.replace_without_digest = true, .modified_before = "changing managed state"};
    const Case cases[] = {
        {"locked", {}, "(no error)"},
        {"absent", {}, "(no error)"},
        {"never-heard-of", {}, "(no error)"},
        {"editable", {}, "(no error)"},
        {"stray", {},
         "Configuration error: global destination 'stray' contains untracked content; move or explicitly remove it "
         "before installation"},
        {"stray-link", install,
         "Configuration error: global destination 'stray-link' contains untracked content; move or explicitly remove "
         "it before installation"},
        {"unproven", {},
         "Configuration error: global lock has insufficient integrity evidence for 'unproven'; restore it before "
         "replacement"},
        {"unproven", install, "(no error)"},
        {"edited", {},
         "Configuration error: installed global skill 'edited' was modified; restore or remove local edits before "
         "replacement"},
        {"edited", install,
         "Configuration error: installed global skill 'edited' was modified; restore or remove local edits before "
         "changing managed state"},
    };
    // One id at a time, so that the refusal of one destination cannot hide the verdict on another.
    for (const Case& c : cases) {
        EXPECT_EQ(service_error_text([&] { check_global_destinations(lock_, IdSet{c.id}, skills(), c.rules); }), c.error)
            << c.id;
    }
}

TEST_F(GlobalGuardsTest, BackupsComeBackAsFoldersLinksOrNothing) {
    const fs::path target = write("elsewhere/SKILL.md", "# linked\n").parent_path();
    write("skills/copied/SKILL.md", "# copied\n");
    write("skills/copied/docs/guide.md", "guide\n");
    fs::create_directory_symlink(target, skills() / "linked");
    const fs::path backups = dir_.path() / "backups";
    // Taken of the skills folder alone; the backups go beside it and so do not appear in the
    // comparison.
    const auto before = testing::tree_snapshot(dir_.path() / "skills");

    std::vector<GlobalBackupRecord> records;
    for (const std::string id : {"copied", "linked", "empty"}) {
        // The number of records so far serves as the index, which gives 0, 1 and 2 and keeps the
        // backups' folder names apart.
        records.push_back(back_up_global_destination(skills() / id, backups, records.size()));
    }
    // What a record's middle path means depends on its kind: the folder holding the copy, the
    // target the link pointed to, or nothing where the destination was empty. So just the first of
    // the three names a folder under `backups`.
    EXPECT_EQ(records[0], (GlobalBackupRecord{GlobalBackupRecord::Kind::Copy, backups / "0", skills() / "copied"}));
    EXPECT_EQ(records[1], (GlobalBackupRecord{GlobalBackupRecord::Kind::Link, target, skills() / "linked"}));
    EXPECT_EQ(records[2], (GlobalBackupRecord{GlobalBackupRecord::Kind::Empty, {}, skills() / "empty"}));

    // What a failed change leaves: a half-written folder, a link made a folder, a new folder.
    fs::remove_all(skills() / "copied/docs");
    write("skills/copied/SKILL.md", "# half written\n");
    // The link has to go first, or the next write would pass through it and change the SKILL.md in
    // `elsewhere`.
    fs::remove(skills() / "linked");
    write("skills/linked/SKILL.md", "# placed over the link\n");
    write("skills/empty/SKILL.md", "# new\n");

    restore_global_backups(records);
    EXPECT_EQ(testing::tree_snapshot(dir_.path() / "skills"), before);
    EXPECT_TRUE(fs::is_symlink(skills() / "linked"));
    EXPECT_EQ(fs::read_symlink(skills() / "linked"), target);
    // `symlink_status` looks at the path itself, so even a dangling link left here would be
    // noticed; a plain `exists` would follow it and report nothing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(skills() / "empty")));
}

TEST_F(GlobalGuardsTest, AFolderHoldingALinkIsNotBackedUp) {
    write("skills/x/SKILL.md", "# x\n");
    // The refusal names the link's own path inside the skill and not the file it points to.
    fs::create_symlink("/etc/passwd", skills() / "x/passwd");
    EXPECT_EQ(service_error_text([&] { back_up_global_destination(skills() / "x", dir_.path() / "backups", 0); }),
              "Validation error: refusing to copy symlink: " + (skills() / "x/passwd").string());
}

}  // namespace
}  // namespace plumewise::core::project_apply
