/*
 * Checks skill lookup by search text and the loading of a registered skill's frontmatter, against
 * a registry filled by hand. Tests add definitions to a shared SkillManager and read them back
 * through the metadata service built on it, so a skill must be added before it is searched for.
 * Search tests need no files on disk, since ranking works from the registered name and
 * description; loading does open the skill's file.
 */
#include "plumewise/core/model/skill_frontmatter.hpp"
#include "plumewise/core/service/metadata_service.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/skill_id.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::service {
namespace {

namespace fs = std::filesystem;

model::SkillDefinition skill(const std::string& id, const std::string& name, const std::string& description,
                      fs::path file = "/nowhere/SKILL.md") {
    // 1714564800 seconds after the epoch is 2024-05-01T12:00:00Z, the last_updated text the JSON
    // test expects; change both together.
    const time::UtcTime when = time::UtcTime(std::chrono::seconds(1714564800));
    return model::SkillDefinition{model::validate_skill_id(id), name, description, "1.0.0", std::nullopt, when, when,
                           std::move(file), {}, {}, {}, {}, {}, {}, model::Origin{model::LocalOrigin{"/src", false}}, {}, {}};
}

class MetadataServiceTest : public ::testing::Test {
protected:
    void add(model::SkillDefinition definition) { manager_->register_skill(std::move(definition)); }

    // Returns ids in result order, so callers can compare rankings directly. Each call also checks
    // that find_skills and search_skills agree on the query.
    std::vector<std::string> search(std::string_view query) const {
        std::vector<std::string> ids;
        for (const SkillMetadata& found : service_.search_skills(query)) ids.push_back(found.id);
        EXPECT_EQ(service_.find_skills(query), service_.search_skills(query));
        return ids;
    }

    // Must stay declared before service_: members are initialised in declaration order, and the
    // service is built from this pointer.
    std::shared_ptr<SkillManager> manager_ = std::make_shared<SkillManager>();
    SkillMetadataService service_{manager_};
};

TEST_F(MetadataServiceTest, WholeQueryInNameBeatsDescription) {
    add(skill("docs", "docs", "Convert PDF files"));
    add(skill("pdf-tools", "pdf-tools", "Tools for documents"));
    add(skill("pdf", "PDF", "Read documents"));
    add(skill("other", "other", "unrelated"));
    // docs (0.6), pdf-tools (0.8), pdf (1.0) whatever the listing order.
    EXPECT_EQ(search("pdf"), (std::vector<std::string>{"pdf", "pdf-tools", "docs"}));
    EXPECT_EQ(search("PDF"), (std::vector<std::string>{"pdf", "pdf-tools", "docs"}));
}

TEST_F(MetadataServiceTest, WordsOfThreeBytesMatchWithScoreZero) {
    add(skill("toolbox", "toolbox", "a box"));
    add(skill("pdf-tool", "pdf tool", "x"));
    add(skill("ab", "ab", "no match by short words"));
    // "pdf tool" holds the whole query in its name and leads. "toolbox" contains just the word
    // "tool", which still lists it, with score zero.
    const std::vector<std::string> found = search("pdf tool");
    EXPECT_EQ(found, (std::vector<std::string>{"pdf-tool", "toolbox"}));
    // Both words have two bytes, too short to match alone, and no record contains "ab zz" whole,
    // so even the skill named "ab" stays out.
    EXPECT_EQ(search("ab zz"), std::vector<std::string>{});
    EXPECT_EQ(search("xyz"), std::vector<std::string>{});
}

TEST_F(MetadataServiceTest, EmptyQueryGivesTheFirstTenWithEmptyNamesFirst) {
    // Twelve named skills plus one unnamed make thirteen, enough to show the cut at ten.
    for (int i = 0; i < 12; ++i) add(skill("s" + std::to_string(i), "skill " + std::to_string(i), "d"));
    add(skill("unnamed", "", "d"));
    const std::vector<std::string> found = search("");
    ASSERT_EQ(found.size(), 10u);
    EXPECT_EQ(found.front(), "unnamed");  // 1.6 against 1.4
}

TEST_F(MetadataServiceTest, ResultsCarryTheShortRecord) {
    add(skill("pdf", "pdf", "0123456789"));
    const std::vector<SkillMetadata> found = service_.search_skills("pdf");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].token_estimate, 2u);
    EXPECT_EQ(found[0].to_json().dump(),
              R"({"id":"pdf","name":"pdf","description":"0123456789","version":"1.0.0","author":null,)"
              R"("token_estimate":2,"last_updated":"2024-05-01T12:00:00Z"})");
}

TEST_F(MetadataServiceTest, LoadsTheFrontmatterOfARegisteredSkill) {
    testing::ScratchDir dir;
    const fs::path file = dir.write("pdf/SKILL.md", "---\nname: pdf\ndescription: d\n---\n");
    add(skill("pdf", "pdf", "d", file));
    // Registered, but its file is never written, so the lookup by id succeeds and the failure
    // comes from the missing file.
    add(skill("gone", "gone", "d", dir.path() / "gone/SKILL.md"));
    EXPECT_EQ(service_.load_skill_metadata("pdf").description, "d");

    auto failure = [&](std::string_view id) -> std::string {
        try {
            service_.load_skill_metadata(id);
        } catch (const ServiceError& error) {
            return error.what();
        }
        // Reached when nothing was thrown; the text matches no expected message, so the comparison
        // fails visibly.
        return "no failure";
    };
    EXPECT_EQ(failure("missing"), "Skill not found: missing");
    EXPECT_EQ(failure("gone"), "Skill file not found: " + (dir.path() / "gone/SKILL.md").string());
    // The space makes the id invalid.
    EXPECT_THROW(service_.load_skill_metadata("bad id"), ServiceError);
}

}  // namespace
}  // namespace plumewise::core::service
