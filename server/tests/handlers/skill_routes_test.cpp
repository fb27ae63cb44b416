/*
 * Pins the exact JSON text of a skill in its two forms: the full record from skill_to_json, whose
 * keys come out sorted, and the reply from skill_response, whose keys keep a fixed, unsorted
 * order. Both are compared as dumped text, because comparing parsed objects would not notice keys
 * that changed places.
 */
#include "plumewise/server/handlers/skill_routes.hpp"

#include <gtest/gtest.h>

#include "dated_skill.hpp"
#include "plumewise/core/model/version_requirement.hpp"

namespace plumewise::server::handlers {
namespace {

namespace fs = std::filesystem;
using test::skill;

// Lists that were not set are written as null rather than left out. The quarter second in
// updated_at shows as .250, while created_at has no fraction and prints none.
TEST(SkillToJson, WritesTwelveMembersInByteOrder) {
    core::model::SkillDefinition pinned = skill("pdf", core::model::GitOrigin{"https://g/r.git", core::model::GitRef::tag("v1")});
    pinned.author = "Ann";
    pinned.script_files = std::vector<fs::path>{"scripts/run.sh"};
    EXPECT_EQ(skill_to_json(pinned).dump(),
              R"({"asset_files":null,"author":"Ann","created_at":"2024-05-01T12:00:00+00:00","description":"About pdf",)"
              R"("id":"pdf","name":"pdf","origin":{"ref":{"tag":"v1"},"type":"git","url":"https://g/r.git"},)"
              R"("reference_files":null,"script_files":["scripts/run.sh"],"skill_file":"/p/skills/pdf/SKILL.md",)"
              R"("updated_at":"2024-05-01T12:00:00.250+00:00","version":"1.0.0"})");

    // Unset parts of an origin are left out, unlike the null lists of the skill itself. The last
    // path holds the byte 0xff, which cannot occur in UTF-8, so that origin becomes null.
    const std::pair<core::model::Origin, std::string> origins[] = {
        {core::model::LocalOrigin{"/src/pdf", true}, R"({"editable":true,"path":"/src/pdf","type":"local"})"},
        {core::model::LocalOrigin{"/src/pdf"}, R"({"path":"/src/pdf","type":"local"})"},
        {core::model::GitOrigin{"u"}, R"({"type":"git","url":"u"})"},
        {core::model::RepositoryOrigin{"main", "acme/pdf"}, R"({"repo":"main","skill":"acme/pdf","type":"repository"})"},
        {core::model::LocalOrigin{"/src/\xff"}, "null"},
    };
    for (const auto& [origin, json] : origins) EXPECT_EQ(skill_to_json(skill("pdf", origin))["origin"].dump(), json);
}

TEST(SkillResponseJson, KeepsItsSixKeysInDeclarationOrder) {
    const std::string json = skill_response(skill("pdf", core::model::LocalOrigin{"/src/pdf"})).to_json().dump();
    EXPECT_TRUE(json.starts_with(R"({"id":"pdf","name":"pdf","description":"About pdf","metadata":{"asset_files":null,)"))
        << json;
    EXPECT_TRUE(json.ends_with(R"(},"createdAt":"2024-05-01T12:00:00+00:00","updatedAt":"2024-05-01T12:00:00.250+00:00"})"))
        << json;
}

}  // namespace
}  // namespace plumewise::server::handlers
