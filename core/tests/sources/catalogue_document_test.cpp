#include "plumewise/core/sources/catalogue_document.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "plumewise/core/errors/request_error.hpp"
#include "plumewise/core/sources/marketplace_listing.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::sources {
namespace {

namespace fs = std::filesystem;

std::string refusal_text(const std::function<void()>& call) {
    try {
        call();
    } catch (const RequestError& error) {
        EXPECT_EQ(error.kind(), RequestError::Kind::Validation);
        return error.what();
    }
    return "(no error)";
}

// The catalogue order compares both texts byte by byte, then the folder by components.
TEST(CatalogueBefore, ComparesTheIdThenTheVersionThenTheFolderByComponents) {
    std::vector<CatalogueSkill> skills = {
        {.id = "b", .version = "x", .name = "b-x", .folder = "s/one"},
        {.id = "a", .version = "y", .name = "a-y", .folder = "s/one"},
        {.id = "a", .version = "x", .name = "a-x-two", .folder = "s/two"},
        // "s/a-b" comes after "s/a/c" by components ("a" < "a-b"), before it as plain text.
        {.id = "a", .version = "x", .name = "a-x-dash", .folder = "s/a-b"},
        {.id = "a", .version = "x", .name = "a-x-nested", .folder = "s/a/c"},
    };
    std::stable_sort(skills.begin(), skills.end(), catalogue_before);
    std::vector<std::string> labels;
    for (const CatalogueSkill& skill : skills) labels.push_back(skill.name);
    EXPECT_EQ(labels, (std::vector<std::string>{"a-x-nested", "a-x-dash", "a-x-two", "a-y", "b-x"}));
}

TEST(CatalogSkillPaths, JoinTheFoldersBelowTheRootInCatalogueOrder) {
    const fs::path root = "/r";
    const std::vector<CatalogueSkill> skills = {
        {.id = "pdf", .version = "1.0.0", .name = "pdf", .folder = "/r/skills/pdf"},
        {.id = "acme/pptx", .version = "2.0.0", .name = "pptx", .folder = "/r/skills/office/pptx"},
        {.id = "acme/pptx", .version = "1.0.0", .name = "pptx", .folder = "/r/old/pptx"},
    };
    EXPECT_EQ(catalog_skill_paths(skills, root),
              (std::vector<std::string>{"./old/pptx", "./skills/office/pptx", "./skills/pdf"}));

    // The first failure in catalogue order is the one reported, whatever the scan order.
    const std::vector<CatalogueSkill> outside = {
        {.id = "b", .version = "1.0.0", .name = "b", .folder = "/elsewhere/b"},
        {.id = "a", .version = "1.0.0", .name = "a", .folder = "/rx/a"},
    };
    EXPECT_EQ(refusal_text([&] { catalog_skill_paths(outside, root); }),
              "Skill at /rx/a is outside the catalog root /r. A catalog can only list skills beneath "
              "the directory its paths resolve against; move the skill under that root, or write the catalog somewhere "
              "that contains it.");
    EXPECT_EQ(refusal_text([&] { catalog_skill_paths({{.id = "s", .version = "1", .name = "s", .folder = "/r/"}}, root); }),
              "Skill at /r/ is the catalog root itself, so it has no path within the catalog");
}

// What the writer renders, the repository reader takes back: every listed path names its skill
// folder, whose own files give the identity.
TEST(RenderMarketplaceJson, RoundTripsThroughTheRepositoryReader) {
    const testing::ScratchDir clone;
    clone.write("skills/pdf/SKILL.md", "---\nname: pdf\ndescription: Reads PDFs\n---\n");
    clone.write("skills/pdf/skill-project.toml", "[metadata]\nid = \"pdf\"\nversion = \"2.0.0\"\n");
    clone.write("skills/office/pptx/SKILL.md", "---\nname: pptx\ndescription: Slides\nversion: 1.4.0\n---\n");
    clone.write("skills/office/pptx/skill-project.toml", "[metadata]\nid = \"acme/pptx\"\n");
    const std::vector<CatalogueSkill> skills = {
        {.id = "pdf", .version = "2.0.0", .name = "pdf", .folder = clone.path() / "skills/pdf"},
        {.id = "acme/pptx", .version = "1.4.0", .name = "pptx", .folder = clone.path() / "skills/office/pptx"},
    };

    const std::string text = render_marketplace_json(
        {.name = "team", .owner_name = "Team", .owner_email = std::nullopt, .description = "Team skills",
         .repo_version = std::nullopt},
        catalog_skill_paths(skills, clone.path()));
    const MarketplaceJson listing = parse_marketplace_listing(text, "", "HEAD", clone.path());

    ASSERT_EQ(listing.skills.size(), 2u);
    EXPECT_EQ(listing.skills[0].id, "acme/pptx");
    EXPECT_EQ(listing.skills[0].version, "1.4.0");
    EXPECT_EQ(listing.skills[0].description, "Slides");
    EXPECT_EQ(listing.skills[1].id, "pdf");
    EXPECT_EQ(listing.skills[1].version, "2.0.0");
    EXPECT_EQ(listing.skills[1].author, "Team");
    EXPECT_EQ(text.substr(text.size() - 3), "\n}\n");
}

}  // namespace
}  // namespace plumewise::core::sources
