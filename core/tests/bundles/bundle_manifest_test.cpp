/*
 * Tests how the text of a project manifest becomes a validated bundle descriptor with its
 * dependencies, and which error wins when several things are wrong. Most cases go through
 * parse_bundle_project; the order of member checks is tested on check_bundle_format directly, with
 * descriptors built by hand. A final round trip renders a descriptor to TOML and parses it back,
 * tying the writer to the reader.
 */
#include "plumewise/core/bundles/bundle_manifest.hpp"

#include <gtest/gtest.h>

#include "../model/service_error_text.hpp"
#include "plumewise/core/toml/emitter.hpp"

namespace plumewise::core::bundles {
namespace {

using core::test::service_error_text;

// The [bundle] table is still open at the end of this text, so keys appended to it belong to that
// table until another table header appears.
constexpr const char* kHeader = "[bundle]\nformat = \"plumewise-bundle-v1\"\nid = \"team\"\nversion = \"1.0.0\"\n";

std::string with_header(const std::string& rest) { return kHeader + rest; }

TEST(ParseBundleProject, ReadsPoliciesDependenciesAndSkipsOtherKeys) {
    // The unknown keys at several levels must be passed over, and the id under [metadata] must not
    // replace the bundle's own. The members table spans lines and ends in a trailing comma, which
    // the parser has to accept.
    const BundleProject project = parse_bundle_project(with_header(
        "extra = 1\n"
        "members = {\n  lint = { overridable = true, note = \"x\" },\n  \"acme/review\" = {},\n}\n"
        "[metadata]\nid = \"ignored\"\n"
        "[tool.plumewise]\nskills_directory = \"skills\"\n"
        "[dependencies]\nlint = \"^1\"\n\"acme/review\" = { origin = { type = \"local\", path = \"r\" } }\n"
        "Lint = \"2.0.0\"\n"));

    EXPECT_EQ(project.bundle.format, "plumewise-bundle-v1");
    EXPECT_EQ(project.bundle.id, "team");
    EXPECT_EQ(project.bundle.version, "1.0.0");
    // An empty policy table means the member is not overridable.
    EXPECT_EQ(project.bundle.members, (std::map<std::string, BundleMemberPolicy>{{"acme/review", {false}},
                                                                                {"lint", {true}}}));
    // Ids are case-sensitive: lint and Lint count as two dependencies beside acme/review.
    ASSERT_EQ(project.dependencies.size(), 3u);
    EXPECT_EQ(project.dependencies.at("lint").value, (decltype(manifest::DependencySpec::value)("^1")));
}

TEST(ParseBundleProject, EveryFailureInItsOrder) {
    const std::string no_bundle =
        "Validation error: skill-project.toml has no [bundle] declaration. Add [bundle] with format, id, version, "
        "and at least one [bundle.members.<skill-id>] entry; run `plumewise bundle build --help` for an example.";
    const std::string bad_id = "Validation error: Skill ID must be 'name' or 'scope/name' using only alphanumeric, "
                               "dash, or underscore characters";
    struct Case {
        std::string text;
        std::string error;
    };
    // Rows carry later mistakes as well, which pins the order of checks: the v2 row also has a bad
    // id and version but reports the format, and a/b/c with version x reports the id. In the last
    // row the members are both malformed and undeclared, and the malformed id is reported.
    const Case cases[] = {
        {"", no_bundle},
        {"[dependencies]\nx = \"1\"\n", no_bundle},
        {"id = \"x\"\nbundle = \"x\"\n", "Validation error: Invalid bundle skill-project.toml: "},
        {"[bundle]\nformat = \"plumewise-bundle-v1\"\nid = \"x\"\n",
         "Validation error: Invalid bundle skill-project.toml: TOML parse error at line 1, column 1: missing field "
         "`version`"},
        {with_header("id = \"again\"\n"), "Validation error: Invalid bundle skill-project.toml: TOML parse error"},
        {with_header("members = { x = true }\n"), "Validation error: Invalid bundle skill-project.toml: "},
        {with_header("[bundle.members.x]\noverridable = \"yes\"\n"),
         "Validation error: Invalid bundle skill-project.toml: "},
        {with_header("[bundle.members.x]\n[dependencies]\nx = 3\n"),
         "Validation error: Invalid bundle skill-project.toml: "},
        {"[bundle]\nformat = \"plumewise-bundle-v2\"\nid = \"not valid!\"\nversion = \"x\"\n",
         "Validation error: Archive is not a supported Plumewise bundle (expected format 'plumewise-bundle-v1')"},
        {"[bundle]\nformat = \"plumewise-bundle-v1\"\nid = \"a/b/c\"\nversion = \"x\"\n", bad_id},
        {"[bundle]\nformat = \"plumewise-bundle-v1\"\nid = \"t\"\nversion = \"v1.0.0\"\n",
         "Validation error: Bundle version 'v1.0.0' is not valid SemVer: "},
        {"[bundle]\nformat = \"plumewise-bundle-v1\"\nid = \"t\"\nversion = \"1.0\"\n",
         "Validation error: Bundle version '1.0' is not valid SemVer: "},
        {kHeader, "Validation error: Bundle must declare at least one member"},
        {with_header("[bundle.members.x]\n"), "Validation error: Bundle member 'x' is not declared in [dependencies]"},
        {with_header("[bundle.members.x]\n[dependencies]\nX = \"1.0.0\"\n"),
         "Validation error: Bundle member 'x' is not declared in [dependencies]"},
        {with_header("[bundle.members.\"z z\"]\n[bundle.members.\"a a\"]\n[dependencies]\n"), bad_id},
    };
    for (const Case& c : cases) {
        const std::string text = service_error_text([&] { parse_bundle_project(c.text); });
        EXPECT_TRUE(text.starts_with(c.error)) << c.text << "\n" << text;
    }
    // This measures the expected text itself, not the parser's output, so rewording the message
    // also means changing the count.
    EXPECT_EQ(no_bundle.size(), std::string("Validation error: ").size() + 190);
}

TEST(ParseBundleProject, BytesThatAreNotUtf8) {
    // The offset counts from zero: seven bytes, from the i through the letter a, precede the
    // invalid one.
    EXPECT_EQ(service_error_text([] { parse_bundle_project("id = \"a\xff\"\n"); }),
              "Validation error: Bundle skill-project.toml is not UTF-8: invalid UTF-8 sequence at byte 7");
}

// Members are checked in byte order of their ids, each fully before the next.
TEST(CheckBundleFormat, MembersAreCheckedInByteOrder) {
    // Although listed second, "a b" sorts before "b", so its malformed id is reported before the
    // undeclared "b".
    BundleDescriptor bundle{"plumewise-bundle-v1", "team", "1.0.0", {{"b", {}}, {"a b", {}}}};
    EXPECT_TRUE(service_error_text([&] { check_bundle_format(bundle, {}); })
                    .starts_with("Validation error: Skill ID must be"));
    // Here "a" has a valid id but no dependency, and that is reported before the malformed "b b".
    // Checking all ids in a first pass would give the other error.
    bundle.members = {{"a", {}}, {"b b", {}}};
    EXPECT_EQ(service_error_text([&] { check_bundle_format(bundle, {}); }),
              "Validation error: Bundle member 'a' is not declared in [dependencies]");
}

TEST(BundleDescriptorTable, ReadsBackToTheSameDescriptor) {
    const BundleDescriptor bundle{"plumewise-bundle-v1", "acme/tools", "1.2.0-rc.1", {{"acme/x", {true}}, {"b", {}}}};
    toml::Table document;
    document.set("bundle", bundle_descriptor_table(bundle));
    // The parser refuses a member that has no entry in [dependencies], so both ids are declared
    // here even though the descriptor does not hold them.
    toml::Table& dependencies = document.child_table("dependencies");
    dependencies.set("acme/x", "*");
    dependencies.set("b", "*");
    EXPECT_EQ(parse_bundle_project(toml::render_document(document)).bundle, bundle);
}

}  // namespace
}  // namespace plumewise::core::bundles
