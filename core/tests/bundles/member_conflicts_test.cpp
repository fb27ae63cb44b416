/*
 * Checks when a release of the bundle kit may be put over an existing project, and which message
 * names the conflict otherwise. A case describes installed folders, manifest text and lock;
 * check() turns it into a scratch skills folder and parsed objects, runs the conflict check
 * against an archive built by the fixture, and returns the error text. One table holds the
 * conflicts and another the situations that must pass. The last test calls the search for
 * requiring roots directly, without archive or folders.
 */
#include "plumewise/core/bundles/member_conflicts.hpp"

#include <gtest/gtest.h>

#include "../model/service_error_text.hpp"
#include "bundle_archive_fixture.hpp"
#include "plumewise/core/bundles/bundle_archive.hpp"

namespace plumewise::core::bundles {
namespace {

namespace fs = std::filesystem;
using core::test::service_error_text;

// The three texts differ, so their digests do too. A case picks one of them to make a folder or
// lock entry agree or disagree with the release.
constexpr const char* kLint = "# lint as kit ships it\n";
constexpr const char* kReview = "# review as kit ships it\n";
constexpr const char* kOther = "# someone else's content\n";

// Digests a temporary folder holding nothing but SKILL.md. check() lays out its installed folders
// the same way, so equal text gives an equal digest.
std::string digest_of(const std::string& skill_md) {
    const testing::ScratchDir folder;
    folder.write("SKILL.md", skill_md);
    return digest_pair_of(folder.path()).current;
}

lock::ProjectLockedBundleEntry locked_bundle(std::string id, std::vector<lock::ProjectLockedBundleMember> members) {
    return {.id = std::move(id), .version = "1.0.0", .artifact = "a.zip", .digest = "d", .members = std::move(members)};
}

// Without a checksum the entry contributes only its dependency list. A checksum adds the locked
// content that a release can conflict with.
lock::ProjectLockedSkillEntry locked_skill(std::string id, std::vector<std::string> dependencies,
                                     std::optional<std::string> checksum = std::nullopt) {
    lock::ProjectLockedSkillEntry entry;
    entry.id = std::move(id);
    entry.dependencies = std::move(dependencies);
    entry.resolved.checksum = std::move(checksum);
    return entry;
}

/// The project a release of kit (lint overridable, review required) is checked against.
struct Project {
    std::map<std::string, std::string> folders;  ///< skill id to the SKILL.md of its installed folder
    std::string manifest;
    lock::ProjectLock lock;
    bool kit_installed = false;  ///< the lock's kit entry is passed as the installed one
};

class MemberConflictsTest : public ::testing::Test {
protected:
    // The archive is version 2.0.0 while locked_bundle records 1.0.0, so a case with kit installed
    // is an update from an older release.
    MemberConflictsTest() {
        fixtures::write_test_bundle(archive_file_.path() / "kit.zip", "kit", "2.0.0",
                                    {{"lint", {.files = {{"SKILL.md", kLint}}, .overridable = true}},
                                     {"review", {.files = {{"SKILL.md", kReview}}, .overridable = false}}});
    }

    // Builds a fresh skills folder for each call, so no case sees the folders of another. The text
    // comes back as a value, which lets a whole table be compared with its expected messages.
    std::string check(const Project& project) const {
        const testing::ScratchDir skills;
        for (const auto& [id, skill_md] : project.folders) skills.write(fs::path(id) / "SKILL.md", skill_md);
        const BundleArchive archive = read_bundle_archive(archive_file_.path() / "kit.zip");
        const manifest::ProjectManifest manifest = manifest::deserialize_project_manifest(project.manifest);
        // Stays null when the case does not mark kit as installed, which stands for a first
        // install. Otherwise it points into project.lock, which outlives the check.
        const lock::ProjectLockedBundleEntry* installed = nullptr;
        for (const lock::ProjectLockedBundleEntry& entry : project.lock.bundles) {
            if (project.kit_installed && entry.id == "kit") installed = &entry;
        }
        return service_error_text(
            [&] { check_bundle_member_conflicts(skills.path(), archive, installed, manifest, project.lock); });
    }

    const std::string lint_ = digest_of(kLint);
    const std::string review_ = digest_of(kReview);
    const std::string other_ = digest_of(kOther);

private:
    testing::ScratchDir archive_file_;
};

TEST_F(MemberConflictsTest, EachConflictIsNamedWithItsMessage) {
    // Shared by the cases where an edited lint folder belongs to another bundle and where it
    // belongs to the installed kit: who owns it makes no difference to the message.
    const std::string modified_owned =
        "Invalid operation: Skill 'lint' is locally modified; declare a permitted personal override or discard the "
        "edit before changing bundles";
    // For the individual roots, b depends on lint directly and a reaches it through mid, while c
    // depends on nothing. The message therefore names a and b, in sorted order although the
    // manifest declares b first. For the overrides, review is refused because the archive requires
    // it, whereas lint is overridable in the archive and is refused because the bundle other locks
    // it as not overridable.
    const struct {
        const char* name;
        Project project;
        std::string expected;
    } cases[] = {
        {"a dropped member edited locally",
         {.folders = {{"old", kOther}},
          .lock = {.bundles = {locked_bundle("kit", {{"old", digest_of("# old\n"), false}})}},
          .kit_installed = true},
         "Invalid operation: Skill 'old' is locally modified; Plumewise will not replace or delete it"},
        {"an override of a member the archive requires",
         {.folders = {{"review", kOther}}, .lock = {.overrides = {{"review", "mine", other_}}}},
         "Invalid operation: Bundle 'kit' does not permit the personal override for 'review'"},
        {"an override of a member another owner requires",
         {.lock = {.bundles = {locked_bundle("other", {{"lint", lint_, false}})},
                   .overrides = {{"lint", "mine", other_}}}},
         "Invalid operation: Bundle 'kit' does not permit the personal override for 'lint'"},
        {"another bundle holds other content",
         {.lock = {.bundles = {locked_bundle("other", {{"lint", other_, true}})}}},
         "Invalid operation: Skill 'lint' has conflicting contents required by another installed bundle"},
        {"individual roots lock other content",
         {.manifest = "[dependencies]\nb = \"1\"\na = \"1\"\nc = \"1\"\n",
          .lock = {.skills = {locked_skill("b", {"lint"}), locked_skill("a", {"mid"}), locked_skill("mid", {"lint"}),
                              locked_skill("c", {}), locked_skill("lint", {}, other_)}}},
         "Invalid operation: Skill 'lint' has conflicting contents required by individual root(s): a, b"},
        {"a root's folder holds other content",
         {.folders = {{"lint", kOther}}, .manifest = "[dependencies]\nlint = \"1\"\n"},
         "Invalid operation: Skill 'lint' has conflicting contents required by individual root(s): lint"},
        {"a folder another bundle owns was edited",
         {.folders = {{"lint", kOther}}, .lock = {.bundles = {locked_bundle("other", {{"lint", lint_, true}})}}},
         modified_owned},
        {"a folder of the installed release was edited",
         {.folders = {{"lint", kOther}},
          .lock = {.bundles = {locked_bundle("kit", {{"lint", lint_, true}})}},
          .kit_installed = true},
         modified_owned},
        {"an unowned folder with other content",
         {.folders = {{"review", kOther}}},
         "Invalid operation: Skill 'review' already exists with different contents"},
    };
    for (const auto& c : cases) EXPECT_EQ(check(c.project), c.expected) << c.name;
}

TEST_F(MemberConflictsTest, ReleasesThatLoseNothingPass) {
    // Several cases are near twins of the conflicts above. The folder old no longer matches what
    // kit locked, yet it passes once another bundle locks its present content or the manifest
    // declares it, since kit is then not the last to need it. The lint override passes because the
    // archive allows it and no other bundle requires the member.
    const struct {
        const char* name;
        Project project;
    } cases[] = {
        {"a fresh project", {}},
        {"unowned folders with identical content", {.folders = {{"lint", kLint}, {"review", kReview}}}},
        {"a permitted override over other content",
         {.folders = {{"lint", kOther}}, .lock = {.overrides = {{"lint", "mine", other_}}}}},
        {"a dropped member another bundle keeps",
         {.folders = {{"old", kOther}},
          .lock = {.bundles = {locked_bundle("kit", {{"old", digest_of("# old\n"), false}}),
                               locked_bundle("other", {{"old", other_, false}})}},
          .kit_installed = true}},
        {"a dropped member the manifest declares",
         {.folders = {{"old", kOther}},
          .manifest = "[dependencies]\nold = \"1\"\n",
          .lock = {.bundles = {locked_bundle("kit", {{"old", digest_of("# old\n"), false}})}},
          .kit_installed = true}},
        {"an unchanged update",
         {.folders = {{"lint", kLint}, {"review", kReview}},
          .lock = {.bundles = {locked_bundle("kit", {{"lint", lint_, true}, {"review", review_, false}})}},
          .kit_installed = true}},
        {"a root locking the same content",
         {.folders = {{"lint", kLint}},
          .manifest = "[dependencies]\nlint = \"1\"\n",
          .lock = {.skills = {locked_skill("lint", {}, lint_)}}}},
    };
    // The text expected here is what the helper returns when the call throws nothing.
    for (const auto& c : cases) EXPECT_EQ(check(c.project), "(no error)") << c.name;
}

TEST(RootsRequiringSkill, FollowsTheLockedDependencyListsFromEachDeclaredRoot) {
    // All three names are declared roots, but a has no entry in the lock below. It must still
    // count as requiring itself.
    const manifest::ProjectManifest manifest =
        manifest::deserialize_project_manifest("[dependencies]\nz = \"1\"\na = \"1\"\nloop = \"1\"\n");
    lock::ProjectLock lock;
    // leaf has no entry of its own and is found through the chain z, mid, leaf. loop and loop2
    // depend on each other, so the search must remember what it has visited or it would not end;
    // only loop is declared, so only loop is the answer for loop2.
    lock.skills = {locked_skill("z", {"mid"}), locked_skill("mid", {"leaf"}), locked_skill("loop", {"loop2"}),
                   locked_skill("loop2", {"loop"})};
    EXPECT_EQ(roots_requiring_skill(manifest, lock, "leaf"), (std::vector<std::string>{"z"}));
    EXPECT_EQ(roots_requiring_skill(manifest, lock, "a"), (std::vector<std::string>{"a"}));
    EXPECT_EQ(roots_requiring_skill(manifest, lock, "loop2"), (std::vector<std::string>{"loop"}));
    // A skill that is neither a root nor in any dependency list gives an empty result, not an
    // error.
    EXPECT_TRUE(roots_requiring_skill(manifest, lock, "absent").empty());
}

}  // namespace
}  // namespace plumewise::core::bundles
