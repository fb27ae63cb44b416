#include "plumewise/core/sources/catalogue_scan.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::sources {
namespace {

namespace fs = std::filesystem;

void write_skill(const testing::ScratchDir& scratch, const std::string& folder, const std::string& metadata) {
    scratch.write(folder + "/SKILL.md", "---\nname: " + folder + "\ndescription: d\n---\nbody\n");
    scratch.write(folder + "/skill-project.toml", "[metadata]\n" + metadata);
}

TEST(CatalogueScan, FindsSkillsDepthFirstWithoutHiddenFoldersOrLinks) {
    const testing::ScratchDir scratch;
    write_skill(scratch, "b/nested", "id = \"nested\"\n");
    write_skill(scratch, "a", "id = \"first\"\nversion = \"2.0.0\"\n");
    write_skill(scratch, ".claude-plugin/hidden", "id = \"hidden\"\n");
    fs::create_directories(scratch.path() / "elsewhere");
    write_skill(scratch, "elsewhere/linked", "id = \"linked\"\n");
    fs::create_directory_symlink(scratch.path() / "elsewhere", scratch.path() / "c");

    const CatalogueScan scan = scan_catalogue_skills(scratch.path());
    ASSERT_EQ(scan.failure, std::nullopt);
    std::vector<std::string> found;
    for (const CatalogueSkill& skill : scan.skills) found.push_back(skill.id + "@" + skill.version);
    EXPECT_EQ(found, (std::vector<std::string>{"first@2.0.0", "nested@1.0.0", "linked@1.0.0"}));
}

TEST(CatalogueScan, StopsAtTheFirstSkillWhoseIdentityCannotBeRead) {
    const testing::ScratchDir scratch;
    write_skill(scratch, "a", "id = \"first\"\n");
    scratch.write("b/SKILL.md", "---\nname: b\ndescription: d\n---\n");
    write_skill(scratch, "c", "id = \"never\"\n");

    const CatalogueScan scan = scan_catalogue_skills(scratch.path());
    const std::string folder = (scratch.path() / "b").string();
    EXPECT_EQ(scan.failure, "Cannot catalog the skill at " + folder +
                                ": Validation error: skill-project.toml is required but not found in: " + folder);
}

}  // namespace
}  // namespace plumewise::core::sources
