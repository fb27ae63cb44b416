/*
 * Pins how project manifest text becomes a ProjectManifest and how one is written back as TOML.
 * Reading tests pass text to deserialize_project_manifest, or to read_problem where a refusal text
 * is expected. Writing tests either send text through rewritten, which shows that input order does
 * not survive, or build manifests in code and call serialize_manifest_document. An optional
 * section that is present but empty is kept apart from an absent one in both directions.
 */
#include <gtest/gtest.h>

#include "../model/service_error_text.hpp"

#include "manifest_fixture.hpp"

namespace plumewise::core::manifest {
namespace {

using testing::read_problem;
using testing::rewritten;

// Leaving groups out gives nullopt, meaning the key is absent; an empty vector stands for a
// written groups = []. The two compare unequal, so expectations must choose the right one.
DependencySpec inline_dependency(model::Origin origin, std::optional<std::vector<std::string>> groups = std::nullopt) {
    return {DependencySpec::Inline{std::move(origin), std::move(groups)}};
}

TEST(ProjectManifestReader, ReadsSectionsAndSkipsWhatItDoesNotKnow) {
    EXPECT_EQ(deserialize_project_manifest(""), ProjectManifest{});
    // Unknown tables leave no trace even when they hold keys: the result equals the manifest read
    // from empty text.
    EXPECT_EQ(deserialize_project_manifest("[bundles.b]\nx = 1\n[overrides]\ny = 2\nmanaged = 3\n"), ProjectManifest{});
    // The unknown key is dropped, yet the section itself counts as present, so metadata holds an
    // empty MetadataSection and not nullopt.
    EXPECT_EQ(deserialize_project_manifest("[metadata]\nother = 1\n").metadata, MetadataSection{});

    const ProjectManifest manifest = deserialize_project_manifest(R"(schema_version = "2"
[metadata]
id = "acme/pdf"
version = "1.0.0"
[dependencies]
plain = "^1.2"
local = { origin = { type = "local", path = "../l" }, editable = true, groups = [] }
[dependencies."team/git"]
groups = ["dev"]
origin = { type = "git", url = "u", ref = { branch = "main" } }
)");
    EXPECT_EQ(manifest.schema_version, "2");
    EXPECT_EQ(manifest.metadata, (MetadataSection{.id = "acme/pdf", .version = "1.0.0"}));
    // The unknown key editable is dropped from local, and its groups = [] arrives as an empty
    // vector. Key order inside a dependency does not matter: team/git names groups before origin.
    const std::map<std::string, DependencySpec> expected = {
        {"plain", {std::string("^1.2")}},
        {"local", inline_dependency(model::LocalOrigin{"../l"}, std::vector<std::string>{})},
        {"team/git", inline_dependency(model::GitOrigin{"u", model::GitRef::branch("main")}, std::vector<std::string>{"dev"})},
    };
    EXPECT_EQ(manifest.dependencies->entries, expected);
}

TEST(ProjectManifestReader, RefusalsCarryTheReaderTexts) {
    // A null second member marks text that is not valid TOML at all; there only the presence of an
    // error is checked, since the wording belongs to the parser. A dependency of a wrong shape
    // gets one shared text, whichever of its keys is at fault.
    const std::pair<const char*, const char*> cases[] = {
        {"schema_version = 2\n", "invalid type: integer `2`, expected a string"},
        {"metadata = 1\n", "invalid type: integer `1`, expected struct MetadataSection"},
        {"[metadata]\nid = 1\n", "invalid type: integer `1`, expected a string"},
        {"dependencies = \"x\"\n", "invalid type: string \"x\", expected struct DependenciesSection"},
        {"[dependencies]\na = { groups = [\"g\"] }\n", "data did not match any variant of untagged enum DependencySpec"},
        {"[dependencies]\na = 1\n", "data did not match any variant of untagged enum DependencySpec"},
        {"[dependencies]\na = { origin = { type = \"svn\", url = \"u\" } }\n",
         "data did not match any variant of untagged enum DependencySpec"},
        {"[dependencies]\na = { origin = { type = \"local\", path = \"p\" }, groups = \"g\" }\n",
         "data did not match any variant of untagged enum DependencySpec"},
        {"a = [\n", nullptr},
    };
    for (const auto& [text, problem] : cases) {
        if (problem) EXPECT_EQ(read_problem(text), problem) << text;
        else EXPECT_NE(read_problem(text), "no error");
    }
}

TEST(ProjectManifestDocument, WritesSectionsInFieldOrder) {
    EXPECT_EQ(rewritten(""), "");
    EXPECT_EQ(rewritten("[metadata]\n[dependencies]\n"), "[metadata]\n\n[dependencies]\n");
    // The input runs backwards on purpose: tool first, metadata last, name before id. Inline
    // tables come back as their own headers, entries are sorted by id, and the empty plumewise
    // table gains its three defaults.
    EXPECT_EQ(rewritten(R"(
[tool.plumewise]
[dependencies."team/git"]
origin = { type = "git", url = "u", ref = { branch = "main" } }
groups = ["dev"]
[dependencies]
b = { origin = { type = "local", path = "../l" } }
a = "1.2.3"
[metadata]
name = "n"
id = "i"
)"),
              R"([metadata]
id = "i"
name = "n"

[dependencies]
a = "1.2.3"

[dependencies.b.origin]
type = "local"
path = "../l"

[dependencies."team/git"]
groups = ["dev"]

[dependencies."team/git".origin]
type = "git"
url = "u"

[dependencies."team/git".origin.ref]
branch = "main"

[tool.plumewise]
install_depth = 5
skip_transitive = false
auto_reindex = true
)");
}

// Equal manifests built in different orders must render alike: the bundle lifecycle compares
// renderings to see whether the manifest changed.
TEST(ProjectManifestDocument, EqualManifestsRenderAlike) {
    ProjectManifest first;
    ProjectManifest second;
    first.dependencies.emplace();
    second.dependencies.emplace();
    const char* ids[] = {"zeta", "alpha", "mid/x", "beta"};
    for (const char* id : ids) first.dependencies->entries.emplace(id, DependencySpec{std::string("*")});
    // Walking the same ids backwards makes insertion order the only difference between the two
    // manifests. The entries sit in a sorted map, so both render as alpha, beta, mid/x, zeta.
    for (auto it = std::rbegin(ids); it != std::rend(ids); ++it)
        second.dependencies->entries.emplace(*it, DependencySpec{std::string("*")});
    EXPECT_EQ(serialize_manifest_document(first), serialize_manifest_document(second));
    EXPECT_EQ(serialize_manifest_document(first),
              "[dependencies]\nalpha = \"*\"\nbeta = \"*\"\n\"mid/x\" = \"*\"\nzeta = \"*\"\n");
}

TEST(ProjectManifestDocument, WriterRefusesAPathThatIsNotUtf8) {
    ProjectManifest manifest;
    manifest.dependencies.emplace();
    // The byte 0xff can occur nowhere in UTF-8, while TOML text must be UTF-8, so this path has no
    // written form. The manifest is built in code because the reader could not deliver such a path
    // from valid text.
    manifest.dependencies->entries.emplace("a", inline_dependency(model::LocalOrigin{"p\xff"}));
    EXPECT_EQ(test::service_error_kind([&] { serialize_manifest_document(manifest); }), ServiceError::Kind::TomlWrite);
}

}  // namespace
}  // namespace plumewise::core::manifest
