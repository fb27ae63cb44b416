// The project around a folder: the nearest manifest decides the root and the lock beside it, and
// a folder outside every project fails with the text its caller names.

#include "plumewise/core/manifest/project_location.hpp"

#include <gtest/gtest.h>

#include "plumewise/core/errors/errors.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::manifest {
namespace {

namespace fs = std::filesystem;

TEST(ProjectLocation, TheNearestManifestGivesTheRootAndTheLockBesideIt) {
    plumewise::testing::ScratchDir dir;
    dir.write("skill-project.toml", "[dependencies]\n");
    dir.write("skills/lint/SKILL.md", "---\nname: lint\n---\n");
    dir.write("skills/lint/skill-project.toml", "[metadata]\n");
    fs::create_directories(dir.path() / "src/deep");

    EXPECT_EQ(locate_project(dir.path() / "src/deep"),
              (ProjectLocation{dir.path(),
                               {dir.path() / "skill-project.toml", true, ManifestContext::Project},
                               dir.path() / "skills.lock"}));
    // A skill's own manifest is found like any other; its context tells the caller what it is.
    const ProjectLocation skill = locate_project(dir.path() / "skills/lint");
    EXPECT_EQ(skill.root, dir.path() / "skills/lint");
    EXPECT_EQ(skill.manifest.context, ManifestContext::Skill);
}

TEST(ProjectLocation, NoManifestUpwardsIsNoneOrTheCallersConfigurationError) {
    plumewise::testing::ScratchDir dir;
    fs::create_directories(dir.path() / "a/b");
    EXPECT_EQ(find_project(dir.path() / "a/b"), std::nullopt);

    struct Case {
        std::optional<std::string_view> text;
        std::string shown;
    };
    const Case cases[] = {
        {std::nullopt, "Configuration error: " + std::string(kProjectManifestNotFoundMessage)},
        {"skill-project.toml not found in this directory or any parent",
         "Configuration error: skill-project.toml not found in this directory or any parent"},
    };
    for (const Case& c : cases) {
        try {
            if (c.text) {
                locate_project(dir.path() / "a/b", *c.text);
            } else {
                locate_project(dir.path() / "a/b");
            }
            ADD_FAILURE() << "found a project";
        } catch (const ServiceError& error) {
            EXPECT_EQ(error.kind(), ServiceError::Kind::Config);
            EXPECT_EQ(std::string(error.what()), c.shown);
        }
    }
}

}  // namespace
}  // namespace plumewise::core::manifest
