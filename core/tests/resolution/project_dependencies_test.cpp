/*
 * Writes project manifests into a scratch folder, loads them with the manifests they compose, and
 * checks the merged list of dependencies. The fixture offers the result in three forms: the
 * declarations with their specifications, the bare requests, or the error text when loading is
 * refused. The tests cover the order of the merge, how paths and version texts are read, and when
 * two declarations of one id agree.
 */
#include "plumewise/core/resolution/project_dependencies.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../model/service_error_text.hpp"
#include "plumewise/core/manifest/manifest_loading.hpp"
#include "plumewise/core/model/version_requirement.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::resolution {
namespace {

namespace fs = std::filesystem;
using placement::DependencyRequest;

class ProjectDependenciesTest : public ::testing::Test {
protected:
    // Canonical, as composed manifests are found by their canonical paths.
    fs::path project() const { return fs::canonical(dir_.path()) / "project"; }
    // The folder must lie under the canonical scratch path, since it is made relative to that
    // before the scratch helper writes the file. Writing to the same folder again replaces its
    // manifest.
    void write_manifest(const fs::path& folder, const std::string& text) const {
        dir_.write(folder.lexically_relative(fs::canonical(dir_.path())) / "skill-project.toml", text);
    }
    // The manifest and its folder are passed separately; the folder is the base from which the
    // root manifest's relative paths are read.
    std::vector<ProjectDependency> load_declared() const {
        return load_project_dependencies(manifest::load_project_manifest(project() / "skill-project.toml"), project());
    }
    std::vector<DependencyRequest> load() const {
        std::vector<DependencyRequest> requests;
        for (const ProjectDependency& declared : load_declared()) requests.push_back(declared.request);
        return requests;
    }
    std::string load_error() const {
        return core::test::config_error_detail([&] { load(); });
    }

    testing::ScratchDir dir_;
};

TEST_F(ProjectDependenciesTest, MergesComposedManifestsInIdOrder) {
    // "zed" comes before "pdf" here and "abc" is declared in the composed manifest, so neither
    // file order nor declaration order gives the expected result.
    write_manifest(project(),
                   "[dependencies]\n"
                   "zed = \"1.2.3\"\n"
                   "pdf = { origin = { type = \"local\", path = \"tools/pdf\" }, groups = [\"b\", \"a\"] }\n"
                   "[tool.plumewise.manifests]\n"
                   "team = \"team\"\n");
    // "../tools/pdf" seen from team is the same folder as "tools/pdf" seen from the project, so
    // the two "pdf" entries agree once their paths are resolved, and they become one.
    write_manifest(project() / "team",
                   "[dependencies]\n"
                   "pdf = { origin = { type = \"local\", path = \"../tools/pdf\" }, groups = [\"a\", \"b\"] }\n"
                   "abc = { origin = { type = \"local\", path = \"../shared/abc\" } }\n");

    const std::vector<DependencyRequest> entries = load();

    // Four declarations give three entries because "pdf" is merged.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].skill_id, "abc");
    EXPECT_EQ(entries[0].origin, model::Origin(model::LocalOrigin{project() / "shared/abc", false}))
        << "a composed manifest's path is read from its own folder";
    EXPECT_EQ(entries[1].skill_id, "pdf");
    EXPECT_EQ(entries[1].origin, model::Origin(model::LocalOrigin{project() / "tools/pdf", false}));
    EXPECT_EQ(entries[1].groups, (std::vector<std::string>{"b", "a"})) << "the first declaration stays";
    EXPECT_EQ(entries[2].skill_id, "zed");
    // A plain version text stands for the repository "default" with the dependency's id as the
    // skill name, and a bare "1.2.3" means exactly that version, "=1.2.3".
    EXPECT_EQ(entries[2].origin,
              model::Origin(model::RepositoryOrigin{.repo = "default", .skill = "zed", .version = model::parse_version_requirement("=1.2.3")}));
}

TEST_F(ProjectDependenciesTest, EachEntryKeepsItsSpecificationAsDeclared) {
    write_manifest(project(), "[dependencies]\nzed = \"1.2.3\"\n[tool.plumewise.manifests]\nteam = \"team\"\n");
    // The repeated "zed" is identical to the project's and merges silently; "abc" shows what
    // happens to a relative path.
    write_manifest(project() / "team", "[dependencies]\nzed = \"1.2.3\"\nabc = { origin = { type = \"local\", path = \"../abc\" } }\n");

    const std::vector<ProjectDependency> entries = load_declared();

    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].request.skill_id, "abc");
    // The request carries the resolved origin, while the specification beside it must stay as
    // written, so the inline form still holds "../abc".
    const auto* declared = std::get_if<manifest::DependencySpec::Inline>(&entries[0].spec.value);
    ASSERT_NE(declared, nullptr);
    EXPECT_EQ(declared->origin, model::Origin(model::LocalOrigin{"../abc", false})) << "the path as the composed file writes it";
    EXPECT_EQ(entries[1].spec.value, (std::variant<std::string, manifest::DependencySpec::Inline>("1.2.3")))
        << "a version text stays a version text";
}

TEST_F(ProjectDependenciesTest, RefusesConflictingDeclarationsAndBadVersions) {
    write_manifest(project(), "[dependencies]\npdf = \"^1\"\n[tool.plumewise.manifests]\nteam = \"team\"\n");
    write_manifest(project() / "team", "[dependencies]\npdf = \"^2\"\n");
    EXPECT_EQ(load_error(),
              "Conflicting dependency 'pdf' is declared by composed Manifests with different origins or groups");

    // The new team manifest no longer declares "pdf", which removes the conflict and lets the
    // version error come through. That message names both the text and the dependency.
    write_manifest(project() / "team", "[dependencies]\nocr = \"not a version\"\n");
    EXPECT_EQ(load_error(), "Invalid version 'not a version' for ocr: Invalid constraint format: not a version");
}

TEST_F(ProjectDependenciesTest, GroupsOfARepeatedDeclarationMustMatchAsSets) {
    struct Case {
        std::string own;
        std::string composed;
        bool accepted;
    };
    // Order does not matter, but a repeated name does: "a", "b" against "a", "b", "a" is refused
    // although both hold the same distinct names. An empty list also differs from a list with one
    // group.
    const Case cases[] = {
        {R"(["a", "b"])", R"(["b", "a"])", true},
        {R"(["a"])", R"(["a"])", true},
        {R"(["a", "b"])", R"(["a", "b", "a"])", false},
        {R"(["a", "a"])", R"(["a"])", false},
        {R"(["a"])", R"(["b"])", false},
        {R"([])", R"(["a"])", false},
    };
    // The origin is the same in both manifests, so the groups alone decide whether a case is
    // accepted.
    const auto declaration = [](const std::string& groups) {
        return "[dependencies]\npdf = { origin = { type = \"git\", url = \"https://g/pdf.git\" }, groups = " + groups + " }\n";
    };
    // Both manifests are rewritten for each case, so nothing carries over from the one before.
    for (const Case& c : cases) {
        write_manifest(project(), declaration(c.own) + "[tool.plumewise.manifests]\nteam = \"team\"\n");
        write_manifest(project() / "team", declaration(c.composed));
        if (c.accepted) {
            EXPECT_EQ(load().size(), 1u) << c.own << " " << c.composed;
        } else {
            EXPECT_EQ(load_error(),
                      "Conflicting dependency 'pdf' is declared by composed Manifests with different origins or groups")
                << c.own << " " << c.composed;
        }
    }
}

}  // namespace
}  // namespace plumewise::core::resolution
