/*
 * Tests the walk that starts from a bundle's declared members, follows the dependencies in their
 * own manifests, and yields one digested source for each skill reached. The fixture lays skills
 * out in a scratch folder; resolve parses a bundle manifest and runs the walk, and error returns
 * the failure text of the same path. Together the cases fix the visiting order, where a member's
 * version comes from, when it is checked, and which failure is reported first.
 */
#include "plumewise/core/bundles/bundle_members.hpp"

#include <gtest/gtest.h>

#include "../model/service_error_text.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::bundles {
namespace {

namespace fs = std::filesystem;
using core::test::service_error_text;

std::string skill_md(const std::string& version) {
    // An empty version leaves the whole line out, giving a skill whose frontmatter declares none.
    return "---\nname: x\ndescription: y\n" + (version.empty() ? "" : "version: \"" + version + "\"\n") + "---\n# x\n";
}

class BundleMembersTest : public ::testing::Test {
protected:
    void skill(const std::string& id, const std::string& skill_text, const std::string& manifest = "") const {
        dir_.write(fs::path("skills") / id / "SKILL.md", skill_text);
        // An empty text means no manifest file at all, which is not the same as a manifest without
        // entries.
        if (!manifest.empty()) dir_.write(fs::path("skills") / id / "skill-project.toml", manifest);
    }
    /// The members of a bundle whose manifest is `text`, with `[bundle]` and `[dependencies]`.
    BundleMembers resolve(const std::string& text) const {
        // The given text should open with a table header, since plain keys would fall into
        // [bundle]. Errors from parsing surface here too, not just those of the walk.
        const BundleProject project = parse_bundle_project(
            "[bundle]\nformat = \"plumewise-bundle-v1\"\nid = \"b\"\nversion = \"1.0.0\"\n" + text);
        return load_bundle_member_manifests(root(), project.bundle, project.dependencies);
    }
    std::string error(const std::string& text) const {
        return service_error_text([&] { resolve(text); });
    }
    fs::path root() const { return dir_.path() / "skills"; }

    testing::ScratchDir dir_;
};

TEST_F(BundleMembersTest, FollowsMembersOwnManifestsBreadthFirstOncePerId) {
    // The declared a and b are queued first, then a adds x and b adds acme/y. The demands a makes
    // on b and x makes on a meet ids already visited, so they are not checked; otherwise =0.0.1
    // would fail against a's 1.2.0.
    skill("a", skill_md("1.2.0"), "[metadata]\nid = \"a\"\n[dependencies]\nx = \"^1\"\nb = \"=9.9.9\"\n");
    skill("b", skill_md(""), "[dependencies]\n\"acme/y\" = \"*\"\n");
    skill("x", skill_md("1.5.0"), "[dependencies]\na = \"=0.0.1\"\n");  // a cycle back to a
    skill("acme/y", skill_md("0.1.0"), "[tool.other]\nk = 1\n");

    // No folder exists for the dependency named unused, so the walk would fail if it followed
    // dependencies that are not members. The version 1.0.0 asked of b is met by the default, as b
    // declares none.
    const BundleMembers members = resolve(
        "[bundle.members.a]\noverridable = true\n[bundle.members.b]\n"
        "[dependencies]\na = \"^1\"\nb = \"1.0.0\"\nunused = \"1\"\n");

    ASSERT_EQ(members.size(), 4u);
    EXPECT_TRUE(members.at("a").overridable);
    EXPECT_FALSE(members.at("b").overridable) << "b keeps its own spec (=1.0.0), not a's =9.9.9";
    EXPECT_FALSE(members.at("x").overridable) << "reached through a member: required";
    const BundleMemberSource& y = members.at("acme/y");
    EXPECT_EQ(y.id, "acme/y");
    EXPECT_EQ(y.path, root() / "acme/y");
    EXPECT_EQ(y.digests, digest_pair_of(root() / "acme/y"));
    EXPECT_TRUE(y.digests.current.starts_with("sha256-tree-v2:"));
    // The legacy form is 64 characters long, while the current one starts with a scheme prefix.
    EXPECT_EQ(y.digests.legacy.size(), 64u);
    EXPECT_FALSE(members.contains("unused"));
}

TEST_F(BundleMembersTest, VersionChecksApplyToVersionTextsAndRepositoryOriginsOnly) {
    // Without frontmatter there is no version to read, yet a local origin states no requirement,
    // so the member is accepted.
    skill("local", "no frontmatter at all");
    skill("repo", skill_md("2.0.0"));
    EXPECT_EQ(resolve("[bundle.members.local]\n[dependencies]\nlocal = { origin = { type = \"local\", path = \"l\" } }\n")
                  .size(),
              1u);
    EXPECT_EQ(error("[bundle.members.repo]\n[dependencies]\nrepo = { origin = { type = \"repository\", repo = "
                    "\"default\", skill = \"repo\", version = \"^1\" } }\n"),
              "Validation error: Bundle member 'repo' is version 2.0.0, which does not satisfy declared dependency ^1");
}

TEST_F(BundleMembersTest, MemberVersionPrefersItsOwnManifestThenTheFrontmatter) {
    struct Case {
        const char* name;
        std::string skill_text;
        const char* manifest;  ///< empty: no skill-level manifest
        const char* version;
    };
    // Sources rank from the skill's own manifest, through metadata.version in the frontmatter, to
    // the top-level version, with 1.0.0 as the fallback.
    const Case cases[] = {
        {"manifest beats frontmatter", skill_md("1.0.0"), "[metadata]\nversion = \"0.3.0\"\n", "0.3.0"},
        {"manifest without a version", skill_md("2.1.0"), "[dependencies]\n", "2.1.0"},
        {"frontmatter metadata beats top level",
         "---\nname: x\nversion: \"1.0.0\"\nmetadata:\n  version: \"4.0.0\"\n---\n", "", "4.0.0"},
        {"frontmatter only", skill_md("2.0.0"), "", "2.0.0"},
        {"nothing declared", skill_md(""), "", "1.0.0"},
    };
    for (const Case& c : cases) {
        dir_.write("skills/m/SKILL.md", c.skill_text);
        // All rows share the folder m, so a manifest left by the previous row would decide this
        // one's version. Removing a file that does not exist is not an error.
        fs::remove(root() / "m/skill-project.toml");
        if (*c.manifest) dir_.write("skills/m/skill-project.toml", c.manifest);
        const std::string pinned = std::string("[bundle.members.m]\n[dependencies]\nm = \"=") + c.version + "\"\n";
        EXPECT_EQ(resolve(pinned).size(), 1u) << c.name;
        // A pin that no row satisfies makes the message reveal the version found, confirming the
        // match above from the other side.
        EXPECT_EQ(error("[bundle.members.m]\n[dependencies]\nm = \"=0.0.1\"\n"),
                  std::string("Validation error: Bundle member 'm' is version ") + c.version +
                      ", which does not satisfy declared dependency =0.0.1")
            << c.name;
    }
}

TEST_F(BundleMembersTest, EachFailureWithItsMessage) {
    skill("plain", skill_md(""));
    skill("pre", skill_md("1.0.0-rc.1"));
    skill("vee", skill_md("v1.0.0"));
    skill("bare", "# no frontmatter\n");
    skill("yaml", "---\nname: [unclosed\n---\n");
    skill("badmanifest", skill_md(""), "[dependencies]\nx = 3\n");
    skill("badid", skill_md(""), "[dependencies]\n\"a/b/c\" = \"*\"\n");
    skill("linked", skill_md(""));
    // The link points at a regular file inside the same member and is still refused.
    fs::create_symlink("SKILL.md", root() / "linked" / "link.md");
    // A directory named SKILL.md makes the path exist without being a file, and it must be
    // reported as missing.
    fs::create_directories(root() / "folder" / "SKILL.md");
    struct Case {
        std::string member;
        std::string spec;
        std::string error;
    };
    // The text "(no error)" is what the helper returns when nothing is thrown. A bare * does not
    // admit the pre-release 1.0.0-rc.1, and a leading v makes a version invalid. The badid row
    // fails on an id inside the member's own manifest, not on the member's id.
    const Case cases[] = {
        {"missing", "\"*\"", "Validation error: Bundle member 'missing' is missing skills/missing/SKILL.md"},
        {"folder", "{ origin = { type = \"local\", path = \"f\" } }",
         "Validation error: Bundle member 'folder' is missing skills/folder/SKILL.md"},
        {"plain", "\">>1\"",
         "Validation error: Bundle dependency 'plain' has invalid version constraint '>>1': Invalid constraint format: "
         ">>1"},
        {"plain", "\"=1.0.0\"", "(no error)"},
        {"plain", "\"=2.0.0\"",
         "Validation error: Bundle member 'plain' is version 1.0.0, which does not satisfy declared dependency =2.0.0"},
        {"pre", "\"*\"",
         "Validation error: Bundle member 'pre' is version 1.0.0-rc.1, which does not satisfy declared dependency *"},
        {"vee", "\"*\"", "Validation error: Bundle member 'vee' has invalid version: Failed to parse version: Failed "
                         "to parse version 'v1.0.0': "},
        {"bare", "\"*\"",
         "Validation error: Bundle member 'bare' has invalid SKILL.md frontmatter: no YAML frontmatter block found"},
        {"yaml", "\"*\"", "Validation error: Bundle member 'yaml' has invalid SKILL.md frontmatter: YAML parse error: "},
        {"badmanifest", "\"*\"", "Validation error: Invalid dependency manifest for 'badmanifest': "},
        {"badid", "\"*\"", "Validation error: Skill ID must be 'name' or 'scope/name'"},
        {"linked", "\"*\"", "Validation error: Symbolic links are not permitted in bundle members: "},
    };
    for (const Case& c : cases) {
        const std::string text =
            error("[bundle.members." + c.member + "]\n[dependencies]\n" + c.member + " = " + c.spec + "\n");
        EXPECT_TRUE(text.starts_with(c.error)) << c.member << " " << c.spec << "\n" << text;
    }
}

// The members are digested side by side once the walk is done: the failure reported is still the
// one a walk digesting each member as it visits it would meet first.
TEST_F(BundleMembersTest, TheFirstFailureInTheWalksOrderIsReported) {
    for (const std::string linked : {"alpha-linked", "beta-linked", "deep-linked"}) {
        skill(linked, skill_md(""));
        fs::create_symlink("SKILL.md", root() / linked / "link.md");
    }
    // This member is sound itself, so it can only fail through the link in its dependency.
    skill("plain", skill_md(""), "[dependencies]\ndeep-linked = \"*\"\n");
    const std::string link_refusal = "Validation error: Symbolic links are not permitted in bundle members: ";
    struct Case {
        std::vector<std::string> members;  ///< declared, each with the requirement "*"
        std::string error;
    };
    // In the first row the walk would find the missing member before any digest is taken, yet
    // alpha-linked comes earlier and its link must be reported. With plain and zero, the missing
    // zero wins, because deep-linked is reached only after both declared members.
    const Case cases[] = {
        {{"alpha-linked", "missing"}, link_refusal + (root() / "alpha-linked/link.md").string()},
        {{"alpha-linked", "beta-linked"}, link_refusal + (root() / "alpha-linked/link.md").string()},
        {{"aaa-gone", "beta-linked"}, "Validation error: Bundle member 'aaa-gone' is missing skills/aaa-gone/SKILL.md"},
        // plain's dependency comes after every declared member, breadth first.
        {{"plain", "zero"}, "Validation error: Bundle member 'zero' is missing skills/zero/SKILL.md"},
        {{"plain"}, link_refusal + (root() / "deep-linked/link.md").string()},
    };
    for (const Case& c : cases) {
        std::string policies;
        std::string dependencies;
        // Each member needs its own policy table, while the requirements must share a single
        // [dependencies] table, hence two texts joined afterwards.
        for (const std::string& member : c.members) {
            policies += "[bundle.members." + member + "]\n";
            dependencies += member + " = \"*\"\n";
        }
        // The whole message is compared here, because the path at its end shows which link was met
        // first.
        EXPECT_EQ(error(policies + "[dependencies]\n" + dependencies), c.error) << c.members.front();
    }
}

}  // namespace
}  // namespace plumewise::core::bundles
