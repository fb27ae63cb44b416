/*
 * Checks the preparation of a reset that takes a personally overridden skill back to the content
 * of its bundle. A ProjectSetup describes one project and make_project writes it to disk, after
 * which prepare_override_reset must return a plan, return nothing, or fail with an exact message.
 * Managed settings are the exception: they are not written to disk but travel in the context, so
 * the same setup has to be given to make_project and context(). The plan joins the loaded project
 * state, the locked override, the archive path and the member digest.
 */
#include "plumewise/core/bundles/override_reset.hpp"

#include <gtest/gtest.h>

#include "bundle_archive_fixture.hpp"
#include "../project_state/project_fixture.hpp"
#include "../model/service_error_text.hpp"
#include "plumewise/core/bundles/bundle_archive.hpp"
#include "plumewise/core/model/content_digest.hpp"
#include "plumewise/core/errors/errors.hpp"

namespace plumewise::core::bundles {
namespace {

namespace fs = std::filesystem;
using fixtures::TestMember;
using fixtures::TestMembers;
using core::test::service_error_text;

// The scope makes the installed folder a nested one, skills/team/pdf, and the slash forces the key
// to be quoted in the manifest.
constexpr const char* kId = "team/pdf";
constexpr const char* kBundleSkill = "# pdf as the bundle ships it\n";
constexpr const char* kOverrideSkill = "# pdf as the user rewrote it\n";

// Returns both digest forms of a folder holding only this SKILL.md, so a case can lock the same
// content in the current or in the legacy form.
DigestPair digests_of_skill(const std::string& skill_md) {
    const testing::ScratchDir folder;
    folder.write("SKILL.md", skill_md);
    return {model::content_digest_v2(folder.path()), model::legacy_content_digest(folder.path())};
}

/// A project with a personal override of team/pdf, a member of the locked bundle kit.
struct ProjectSetup {
    // The defaults describe a project whose override can be reset. A case changes just the fields
    // it is about, so a refusal can be traced to them.
    bool declared = true;
    bool locked = true;
    /// Locked bundles owning the member: bundle id and its member digest.
    std::vector<std::pair<std::string, std::string>> owners = {{"kit", digests_of_skill(kBundleSkill).current}};
    /// The SKILL.md of the installed folder; none: no installed folder.
    std::optional<std::string> installed = kOverrideSkill;
    /// The cached archive of kit; none: no archive.
    std::optional<TestMembers> archive = TestMembers{{kId, {.files = {{"SKILL.md", kBundleSkill}}, .overridable = true}}};
    // Empty by default; only the case with unusable managed settings fills it.
    managed::SharedManagedLoad managed;
};

class OverrideResetTest : public test::ProjectFixture {
protected:
    // Has to match the relative path that make_project records in the lock, including the version
    // 1.0.0, or the cached archive would not be found.
    fs::path artifact(const std::string& bundle_id) const {
        return root() / ".plumewise" / "bundles" / (bundle_id + "-1.0.0.zip");
    }

    /// Replaces whatever project an earlier case left.
    lock::ProjectLock make_project(const ProjectSetup& setup) const {
        // Several cases run in one test, and a folder or archive left by the last one would hide
        // the absence that a later case asks for.
        fs::remove_all(root());
        write("skill-project.toml",
              setup.declared ? "[overrides.\"team/pdf\"]\norigin = \"local\"\n" : "[dependencies]\n");
        lock::ProjectLock lock = lock::ProjectLock::create();
        // Each owner also lists the member other ahead of team/pdf with a different digest, so
        // taking a bundle's first member would give the wrong content.
        for (const auto& owner : setup.owners) {
            lock.bundles.push_back({.id = owner.first,
                                    .version = "1.0.0",
                                    .artifact = ".plumewise/bundles/" + owner.first + "-1.0.0.zip",
                                    .digest = std::string(64, 'e'),
                                    .members = {{"other", std::string(64, 'f'), false}, {kId, owner.second, true}}});
        }
        // The digest is that of the default installed text, so the installed folder counts as
        // unedited unless a case changes it.
        if (setup.locked) lock.overrides.push_back({kId, "local", digests_of_skill(kOverrideSkill).current});
        // Written as it is: a save would sort the bundles, and the order of the owners counts.
        write("skills.lock", lock.serialize());
        if (setup.installed) write(fs::path("skills") / kId / "SKILL.md", *setup.installed);
        // Only kit ever gets an archive. A second owner such as extra exists in the lock alone, so
        // a plan can succeed only by using kit's file.
        if (setup.archive) {
            fs::create_directories(artifact("kit").parent_path());
            fixtures::write_test_bundle(artifact("kit"), "kit", "1.0.0", *setup.archive);
        }
        // Read back from disk, so a test compares the plan's state with a lock that went through
        // the same parsing.
        return lock::ProjectLock::load(root() / "skills.lock");
    }

    BundleContext context(const ProjectSetup& setup) const { return {root(), skills(), setup.managed}; }
};

TEST_F(OverrideResetTest, PlansTheRestoreFromTheFirstOwningBundle) {
    const DigestPair bundle = digests_of_skill(kBundleSkill);
    struct Case {
        const char* name;
        ProjectSetup setup;
    };
    // A missing installed folder is no obstacle, because there are no edits to lose. In the last
    // case kit locks the current form and extra the legacy form of one content, which must count
    // as agreement and not as conflicting owners.
    Case cases[] = {
        {"one owner", {}},
        {"installed folder missing", {.installed = std::nullopt}},
        {"legacy digest locked", {.owners = {{"kit", bundle.legacy}}}},
        {"owners agree across digest forms", {.owners = {{"kit", bundle.current}, {"extra", bundle.legacy}}}},
    };
    for (const Case& c : cases) {
        const lock::ProjectLock lock = make_project(c.setup);
        const std::optional<OverrideResetPlan> plan = prepare_override_reset(context(c.setup), kId);
        ASSERT_TRUE(plan) << c.name;
        EXPECT_EQ(plan->state.lock, lock) << c.name;
        EXPECT_EQ(plan->state.declarations.overrides.at(kId).origin, "local") << c.name;
        EXPECT_EQ(plan->locked_override, lock.overrides.front()) << c.name;
        EXPECT_EQ(plan->artifact, artifact("kit")) << c.name;
        // The plan keeps the digest in the form the first owner locked: the legacy case expects
        // the legacy digest back, not its current equivalent.
        EXPECT_EQ(plan->member_digest, c.setup.owners.front().second) << c.name;
        // Preparing writes nothing and leaves no extraction folder behind.
        if (c.setup.installed) {
            EXPECT_EQ(testing::read_file(skills() / kId / "SKILL.md"), *c.setup.installed) << c.name;
        } else {
            EXPECT_FALSE(fs::exists(skills() / kId)) << c.name;
        }
        EXPECT_TRUE(backup_folders().empty()) << c.name;
    }
}

TEST_F(OverrideResetTest, NoOverrideMeansNothingToResetWithoutLookingAtContent) {
    // An artifact that is no archive and an installed "folder" that is a file would both fail.
    const ProjectSetup setup{.declared = false, .locked = false, .installed = std::nullopt, .archive = std::nullopt};
    make_project(setup);
    // The helper takes paths relative to the project, so the absolute artifact path is made
    // relative first.
    write(artifact("kit").lexically_relative(root()), "not a zip");
    write(fs::path("skills") / kId, "not a folder");

    EXPECT_FALSE(prepare_override_reset(context(setup), kId).has_value());
    // An id that no bundle or override mentions gives the same empty answer as a bundle member
    // without an override.
    EXPECT_FALSE(prepare_override_reset(context(setup), "unrelated").has_value());
}

TEST_F(OverrideResetTest, RefusesEveryResetThatWouldLoseOrMisplaceContent) {
    // The messages contain the full archive path, which is known only at run time.
    const std::string kit = artifact("kit").string();
    const DigestPair other = digests_of_skill("# other content\n");
    struct Case {
        ProjectSetup setup;
        std::string text;
    };
    // An override found on just one side is refused whichever side it is. The conflict message
    // lists kit before extra, which is lock order and not alphabetical. The two archive cases
    // separate a member that is missing from one whose content differs from the locked digest. The
    // last case leaves the project itself valid, so the managed settings alone cause the failure.
    const Case cases[] = {
        {{.declared = false},
         "Configuration error: Personal override 'team/pdf' is inconsistent between the Manifest and Lock"},
        {{.locked = false},
         "Configuration error: Personal override 'team/pdf' is inconsistent between the Manifest and Lock"},
        {{.owners = {}}, "Invalid operation: Personal override 'team/pdf' has no retained bundle owner to restore"},
        {{.owners = {{"kit", digests_of_skill(kBundleSkill).current}, {"extra", other.current}}},
         "Invalid operation: Cannot reset 'team/pdf': retained bundles select conflicting contents (kit, extra)"},
        // Edits are found before the archive is looked at.
        {{.installed = "# pdf with the user's newest edits\n", .archive = std::nullopt},
         "Invalid operation: Skill 'team/pdf' is locally modified; Plumewise will not discard those edits while "
         "resetting the override"},
        {{.archive = TestMembers{{"team/other", {.files = {{"SKILL.md", kBundleSkill}}}}}},
         "Configuration error: Cached bundle artifact '" + kit + "' does not contain member 'team/pdf'"},
        {{.archive = TestMembers{{kId, {.files = {{"SKILL.md", "# pdf, changed\n"}}}}}},
         "Configuration error: Cached bundle artifact '" + kit + "' does not match the locked contents for 'team/pdf'"},
        {{.managed = std::make_shared<const managed::ManagedLoad>(managed::SettingsUnusable{"unknown key `mode`"})},
         "Validation error: the managed settings can't be used: unknown key `mode`"},
    };
    for (const Case& c : cases) {
        make_project(c.setup);
        EXPECT_EQ(service_error_text([&] { prepare_override_reset(context(c.setup), kId); }), c.text);
    }
}

TEST_F(OverrideResetTest, AnArtifactPathLeavingTheProjectIsRefusedBeforeItIsOpened) {
    // The outside archive is well formed and holds team/pdf with the locked content, so only the
    // check of the path can refuse it.
    const std::string outside = (dir_.path() / "elsewhere.zip").string();
    fixtures::write_test_bundle(outside, "kit", "1.0.0",
                                {{kId, {.files = {{"SKILL.md", kBundleSkill}}, .overridable = true}}});
    // Covers both ways out of the project: an absolute path, and a relative one that climbs with
    // two dots.
    for (const std::string& recorded : {outside, std::string("../elsewhere.zip")}) {
        lock::ProjectLock lock = make_project({});
        lock.bundles.front().artifact = recorded;
        // make_project has already written a lock with the regular path, so the changed one must
        // be written over it before the call.
        write("skills.lock", lock.serialize());
        EXPECT_EQ(service_error_text([&] { prepare_override_reset(context({}), kId); }),
                  "Configuration error: Bundle artifact path '" + recorded +
                      "' must be a relative path inside the project");
    }
}

TEST_F(OverrideResetTest, FailuresOfTheIdentifierTheProjectFilesAndTheArchivePassThrough) {
    // Without the archive the project would fail later anyway, so the message about the identifier
    // shows that the id is checked before the archive is opened.
    make_project({.archive = std::nullopt});
    EXPECT_EQ(service_error_text([&] { prepare_override_reset(context({}), "a/b/c"); }),
              "Validation error: Skill ID must be 'name' or 'scope/name' using only alphanumeric, dash, or "
              "underscore characters");
    // A valid id gets past that check and now meets the missing archive. Only the kind of error is
    // compared, not the detail after it.
    EXPECT_TRUE(service_error_text([&] { prepare_override_reset(context({}), kId); }).starts_with("IO error: "));

    write("skills.lock", "not = [toml");
    EXPECT_TRUE(service_error_text([&] { prepare_override_reset(context({}), kId); })
                    .starts_with("Configuration error: Failed to load skills.lock: "));
    // The lock is still malformed at this point, so an IO error in place of the configuration
    // error shows that a missing manifest is reported ahead of a broken lock.
    fs::remove(root() / "skill-project.toml");
    EXPECT_TRUE(service_error_text([&] { prepare_override_reset(context({}), kId); }).starts_with("IO error: "));
}

}  // namespace
}  // namespace plumewise::core::bundles
