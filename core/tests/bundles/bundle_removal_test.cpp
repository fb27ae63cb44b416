/*
 * Tests removing a bundle while a personal override of one of its members is in use: the override
 * is promoted to a direct dependency of the project and locked as a root. The fixture writes a
 * manifest, the skill folders and a matching lock, then remove_bundle returns a plan holding a
 * summary, the new state and the state expected on disk. Removal is refused when the override's
 * own dependencies cannot be met from the existing lock, since the promoted entry would then rest
 * on skills that are not locked.
 */
#include "plumewise/core/bundles/bundle_removal.hpp"

#include <gtest/gtest.h>

#include "../model/service_error_text.hpp"
#include "../project_state/project_fixture.hpp"
#include "plumewise/core/model/content_digest.hpp"
#include "plumewise/core/errors/errors.hpp"

namespace plumewise::core::bundles {
namespace {

namespace fs = std::filesystem;
using core::test::service_error_text;

/// A project whose bundle `team` owns the overridden style-guide, whose own manifest depends on
/// `a`, locked (from the project's folder `a`) with the dependencies `a_dependencies`.
class OverridePromotionTest : public test::ProjectFixture {
protected:
    void make_project(const std::string& override_manifest, const std::vector<std::string>& a_dependencies) const {
        // The override's origin is written as an absolute path, although the promoted dependency
        // is expected to be relative to the project.
        write("skill-project.toml", "[dependencies]\na = { origin = { type = \"local\", path = \"a\" } }\n"
                                    "[bundles.team]\nversion = \"1.0.0\"\nartifact = \".plumewise/bundles/team-1.0.0.zip\"\n"
                                    "[overrides.style-guide]\norigin = \"" + (root() / "mine").string() + "\"\n");
        write("a/SKILL.md", "---\nname: a\ndescription: A\n---\n");
        write("mine/SKILL.md", "# no frontmatter\n");
        write("mine/skill-project.toml", override_manifest);
        write("skills/style-guide/SKILL.md", "# no frontmatter\n");
        lock::ProjectLock lock = lock::ProjectLock::create();
        // The entry starts with no required_by, so a value found there after the removal was added
        // by it.
        lock.skills.push_back({.id = "a", .name = "a", .origin = model::LocalOrigin{.path = "a", .editable = false},
                               .resolved = {.version = "1.0.0", .commit_hash = {}, .checksum = {}},
                               .dependencies = a_dependencies});
        lock.covered_roots = {"a"};
        lock.bundles.push_back({.id = "team", .version = "1.0.0", .artifact = ".plumewise/bundles/team-1.0.0.zip",
                                .digest = std::string(64, 'e'),
                                .members = {{"style-guide", "sha256-tree-v2:" + std::string(64, 'f'), true}}});
        // The digest is taken from the folder's contents, so the files under mine must be written
        // before this line. It is in the legacy form, which the removal must still recognise as a
        // match.
        lock.overrides.push_back({"style-guide", (root() / "mine").string(), model::legacy_content_digest(root() / "mine")});
        lock.save(root() / "skills.lock");
    }
    BundleContext context() const { return {root(), skills(), {}}; }
};

TEST_F(OverridePromotionTest, TheOverrideBecomesALockedRootWithItsDependencies) {
    // The path is relative to the override's folder: ../a seen from mine is the project's a, the
    // same folder the lock records.
    make_project("[dependencies]\na = { origin = { type = \"local\", path = \"../a\" } }\n", {});
    const BundleRemovalPlan plan = remove_bundle(context(), "team");

    EXPECT_EQ(plan.summary.promoted, std::vector<std::string>{"style-guide"});
    // The override counts as both promoted and retained, and nothing is listed as removed.
    EXPECT_EQ(plan.summary.retained, std::vector<std::string>{"style-guide"});
    EXPECT_TRUE(plan.summary.removed.empty());
    const auto& spec = plan.state.manifest.dependencies->entries.at("style-guide");
    EXPECT_EQ(std::get<manifest::DependencySpec::Inline>(spec.value).origin,
              model::Origin(model::LocalOrigin{.path = "mine", .editable = false}));
    EXPECT_TRUE(plan.state.declarations.overrides.empty());
    EXPECT_TRUE(plan.state.declarations.bundles.empty());
    EXPECT_TRUE(plan.state.lock.overrides.empty());
    EXPECT_TRUE(plan.state.lock.bundles.empty());
    // The promoted skill joins the existing roots, so the lock covers it as a direct dependency.
    EXPECT_EQ(plan.state.lock.covered_roots, (std::vector<std::string>{"a", "style-guide"}));
    const lock::ProjectLockedSkillEntry& promoted = plan.state.lock.skills.at(1);
    EXPECT_EQ(promoted.id, "style-guide");
    EXPECT_EQ(promoted.name, "style-guide");  // no frontmatter: named by its id
    // The override declares no version anywhere, and its locked entry falls back to 0.0.0.
    EXPECT_EQ(promoted.resolved.version, "0.0.0");
    // The legacy digest still matched, so the promoted entry records the current form.
    EXPECT_EQ(promoted.resolved.checksum, model::content_digest_v2(root() / "mine"));
    EXPECT_EQ(promoted.dependencies, std::vector<std::string>{"a"});
    EXPECT_EQ(promoted.depth, 0u);
    // The reverse link is filled in as well: the existing entry for a now names the skill that
    // needs it.
    EXPECT_EQ(plan.state.lock.skills.at(0).required_by, std::vector<std::string>{"style-guide"});
    // The plan keeps the lock as it was before the change, and the file on disk still equals it.
    EXPECT_EQ(plan.expected.lock, lock::ProjectLock::load(root() / "skills.lock"));
}

TEST_F(OverridePromotionTest, DependenciesTheLockCannotSatisfyRefuseTheRemoval) {
    const std::string prefix = "Invalid operation: Cannot remove bundle 'team': personal override 'style-guide' requires ";
    struct Case {
        const char* name;
        std::string manifest;
        std::vector<std::string> a_dependencies;
        std::string error;
    };
    // In the first row z is not locked, while a is locked but lists c and b, which are not; the
    // three names come out sorted. In the second, the path . resolves to the override's own folder
    // instead of the project's a.
    const std::vector<Case> cases = {
        {"missing ones, also those reached through the lock",
         "[dependencies]\nz = \"1.0.0\"\na = { origin = { type = \"local\", path = \"../a\" } }\n",
         {"c", "b"},
         prefix + "dependencies missing from skills.lock: b, c, z"},
        {"a locked one from another folder", "[dependencies]\na = { origin = { type = \"local\", path = \".\" } }\n", {},
         prefix + "'a' from an origin or version incompatible with skills.lock"},
        {"a manifest that composes others", "[tool.plumewise]\nmanifests = [\"x\"]\n", {},
         "Configuration error: Failed to load personal override dependencies for 'style-guide': "},
    };
    for (const Case& c : cases) {
        // Rows share one scratch project, and this call overwrites the manifests and the lock, so
        // no row depends on the one before.
        make_project(c.manifest, c.a_dependencies);
        EXPECT_TRUE(service_error_text([&] { remove_bundle(context(), "team"); }).starts_with(c.error))
            << c.name << ": " << service_error_text([&] { remove_bundle(context(), "team"); });
    }
}

}  // namespace
}  // namespace plumewise::core::bundles
