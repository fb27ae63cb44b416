/*
 * Checks how the `[dependencies]` table of a skill package's manifest becomes install requests,
 * given the origin that the package itself came from. The fixture sets up a scratch project,
 * parses a manifest text and hands it to `load_skill_dependencies` with a package folder and the
 * parent's origin. Results are compared as origins, as whole requests, or as the exact error text
 * that `service_error_text` returns. The cases cover local paths under Git, local, ZIP URL and
 * repository parents, then version texts, inline entries and manifest composition.
 */
#include <gtest/gtest.h>

#include <variant>

#include "../model/service_error_text.hpp"
#include "plumewise/core/install/skill_dependencies.hpp"
#include "plumewise/core/manifest/manifest_loading.hpp"
#include "plumewise/core/model/version_requirement.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::install {
namespace {

namespace fs = std::filesystem;
using core::test::service_error_text;
using placement::DependencyRequest;

constexpr const char* kUrl = "https://git.example/skills.git";
// Expected in the table for a relative path that is not editable, when the parent is a ZIP URL, a
// repository skill or a local ZIP file.
constexpr const char* kArchived =
    "Validation error: dependency 'b' uses a relative local path inside an archived package; use a durable Git or "
    "repository origin";
// Expected in the table for an absolute or an editable path, unless the parent is a local folder.
constexpr const char* kOutside =
    "Validation error: dependency 'b' uses a local path outside its package; use a durable Git or repository origin";
// Names no dependency, unlike the two texts above. From `skills/a`, the path `../../..` goes to
// `skills`, then to the repository root, then above it.
constexpr const char* kEscapes = "Validation error: relative dependency path escapes its Git repository";

// The URL and the branch are fixed, so a parent and an expected origin made here differ only in
// the subdirectory. `std::nullopt` stands for the root of the repository.
model::Origin git_at(std::optional<fs::path> subdir) { return model::GitOrigin{kUrl, model::GitRef::branch("main"), std::move(subdir)}; }

class SkillDependenciesTest : public ::testing::Test {
protected:
    // Puts both local parents of the table on disk, the folder `src/a` and the file `a.zip`. Their
    // contents are empty because the manifest text is passed in directly.
    SkillDependenciesTest() {
        scratch_.write("project/src/a/SKILL.md", "");
        scratch_.write("project/a.zip", "");
    }

    // Relative local parents such as `src/a` count from here, so `../b` is expected at
    // `project()/src/b` and not beside the fetched package.
    fs::path project() const { return scratch_.path() / "project"; }
    /// Where a fetched package sits: a folder of its fetch workspace.
    fs::path package() const { return scratch_.path() / "workspace/skills/a"; }

    std::vector<DependencyRequest> load(const std::string& manifest, const model::Origin& parent) {
        return load_skill_dependencies(project(), manifest::parse_project_manifest(manifest), package(), parent);
    }
    /// The origin that the one dependency `b`, declared with `origin`, is requested from.
    model::Origin origin_of_b(const std::string& origin, const model::Origin& parent) {
        // With `sibling` the manifest line becomes `b = { origin = { type = "local", path = "../b"
        // } }`.
        const std::vector<DependencyRequest> requests = load("[dependencies]\nb = { origin = " + origin + " }\n", parent);
        EXPECT_EQ(requests.size(), 1u);
        // `EXPECT_EQ` lets the helper go on after a failure, so `at(0)` turns an empty result into
        // an exception instead of undefined behaviour.
        return requests.at(0).origin;
    }

    plumewise::testing::ScratchDir scratch_;
};

TEST_F(SkillDependenciesTest, LocalPathsFollowWhereTheParentCameFrom) {
    struct Case {
        std::string label;
        model::Origin parent;
        std::string dependency;
        std::variant<model::Origin, std::string> expected;  ///< the origin, or the error text
    };
    const std::string sibling = R"({ type = "local", path = "../b" })";
    const std::string editable_sibling = R"({ type = "local", path = "../b", editable = true })";
    const std::string absolute = R"({ type = "local", path = "/opt/shared/b" })";
    const std::string editable_absolute = R"({ type = "local", path = "/opt/shared/b", editable = true })";
    const model::Origin zip_url = model::ZipUrlOrigin{"https://host.example/a.zip"};
    const model::Origin registry = model::RepositoryOrigin{"main", "a", std::nullopt};
    // Both local parents are plain `LocalOrigin` values. The ZIP file is nevertheless expected to
    // behave like the ZIP URL, and only the folder may have local siblings.
    const model::Origin local_zip = model::LocalOrigin{"a.zip", false};
    const model::Origin local_folder = model::LocalOrigin{"src/a", false};

    // Under a Git parent the path is joined to the parent's subdirectory: `skills/a` with `../b`
    // gives `skills/b`, and `.` gives `skills/a` again. At the root, `./c` gives `c`, while `../b`
    // has nothing to climb to.
    const std::vector<Case> cases{
        {"git: a sibling is the sibling subdirectory", git_at("skills/a"), sibling, git_at("skills/b")},
        {"git: climbing out of the repository", git_at("skills/a"), R"({ type = "local", path = "../../.." })", kEscapes},
        {"git root: a sibling is outside", git_at(std::nullopt), sibling, kEscapes},
        {"git root: a child folder", git_at(std::nullopt), R"({ type = "local", path = "./c" })", git_at("c")},
        {"git: the package itself", git_at("skills/a"), R"({ type = "local", path = "." })", git_at("skills/a")},
        {"git: an absolute path", git_at("skills/a"), absolute, kOutside},
        {"git: an editable sibling", git_at("skills/a"), editable_sibling, kOutside},
        {"git: another repository is left alone", git_at("skills/a"), R"({ type = "git", url = "https://other/x.git" })",
         model::GitOrigin{"https://other/x.git", model::GitRef::default_branch(), std::nullopt}},
        {"local folder: the folder's sibling", local_folder, sibling, model::LocalOrigin{project() / "src/b", false}},
        {"local folder: an editable absolute path", local_folder, editable_absolute,
         model::LocalOrigin{"/opt/shared/b", true}},
        {"zip url: a sibling", zip_url, sibling, kArchived},
        {"registry: a sibling", registry, sibling, kArchived},
        {"local zip: a sibling", local_zip, sibling, kArchived},
        {"zip url: an editable sibling", zip_url, editable_sibling, kOutside},
        {"registry: an absolute path", registry, absolute, kOutside},
        {"local zip: an editable absolute path", local_zip, editable_absolute, kOutside},
    };
    for (const Case& c : cases) {
        // The alternative held by the variant picks the check: an origin means that loading must
        // succeed, a string means that it must throw with just that text.
        if (const auto* expected = std::get_if<model::Origin>(&c.expected)) {
            EXPECT_EQ(debug_string(origin_of_b(c.dependency, c.parent)), debug_string(*expected)) << c.label;
        } else {
            EXPECT_EQ(service_error_text([&] { origin_of_b(c.dependency, c.parent); }), std::get<std::string>(c.expected))
                << c.label;
        }
    }
}

TEST_F(SkillDependenciesTest, VersionTextsAskTheDefaultRepositoryAndInlineEntriesKeepTheirGroups) {
    const std::vector<DependencyRequest> requests = load(
        "[dependencies]\n"
        "pinned = \"1.2.3\"\n"
        "ranged = \"^2.1\"\n"
        "tool = { origin = { type = \"zip-url\", url = \"https://host.example/t.zip\" }, groups = [\"dev\"] }\n",
        git_at("skills/a"));

    // A bare `1.2.3` means exactly that version, as `=1.2.3` does. Both version texts go to the
    // repository `default` although the parent is a Git origin, and their groups stay empty.
    const std::vector<DependencyRequest> expected{
        {model::RepositoryOrigin{"default", "pinned", model::parse_version_requirement("=1.2.3")}, "pinned", {}},
        {model::RepositoryOrigin{"default", "ranged", model::parse_version_requirement("^2.1")}, "ranged", {}},
        {model::ZipUrlOrigin{"https://host.example/t.zip"}, "tool", {"dev"}},
    };
    EXPECT_EQ(requests, expected);

    // The message has to carry both the key `b` and the text as it was written.
    EXPECT_EQ(service_error_text([&] { load("[dependencies]\nb = \">> 1\"\n", git_at(std::nullopt)); }),
              "Validation error: Invalid version '>> 1' for b: Invalid constraint format: >> 1");
}

TEST_F(SkillDependenciesTest, ASkillPackageCannotComposeManifests) {
    const std::string composing = "[tool.plumewise.manifests]\nother = \"other/skill-project.toml\"\n";
    // The second element is wrapped in `model::Origin` because a braced list needs one type for
    // its elements.
    for (const model::Origin& parent : {git_at(std::nullopt), model::Origin(model::LocalOrigin{"src/a", false})}) {
        EXPECT_EQ(service_error_text([&] { load(composing, parent); }),
                  "Validation error: Manifest composition is only supported in project manifests, not skill packages")
            << debug_string(parent);
    }
    // Another key of `[tool.plumewise]` is accepted and adds no request, so the refusal above is
    // tied to `manifests` and not to the whole table.
    EXPECT_EQ(load("[tool.plumewise]\ninstall_depth = 3\n", git_at(std::nullopt)), std::vector<DependencyRequest>{});
}

}  // namespace
}  // namespace plumewise::core::install
