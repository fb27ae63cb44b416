/*
 * Pins the JSON that a SkillDefinition writes, down to key order, nulls and time formats. Each
 * test starts from the same minimal skill, fills in or spoils some optional fields, and compares
 * the dumped text as a whole, so a renamed, moved or dropped key fails. Paths have to be UTF-8 to
 * be written, and one that is not ends in a SerializeError instead of altered text.
 */
#include "plumewise/foundation/text/path_text.hpp"
#include "plumewise/core/model/skill_definition.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>


namespace plumewise::core::model {
namespace {

using namespace std::chrono;

time::UtcTime at(sys_days day, nanoseconds time_of_day) { return time::UtcTime(day) + time_of_day; }

// Sets only the fields without which the JSON would have nothing to show; the optional ones stay
// empty and come out as null. The 250ms between the two times shows that a fraction is written
// only when there is one.
SkillDefinition minimal_skill() {
    time::UtcTime created = at(sys_days(year(2024) / 5 / 1), 12h);
    return SkillDefinition{
        .id = validate_skill_id("acme/pdf"),
        .name = "pdf",
        .description = "Reads PDFs",
        .version = "1.0.0",
        .created_at = created,
        .updated_at = created + 250ms,
        .skill_file = "/p/skills/pdf/SKILL.md",
        .origin = LocalOrigin{"/p/skills/pdf"},
    };
}

TEST(SkillDefinitionJson, WritesAllSeventeenKeysInOrderWithNulls) {
    EXPECT_EQ(minimal_skill().to_json().dump(2), R"({
  "id": "acme/pdf",
  "name": "pdf",
  "description": "Reads PDFs",
  "version": "1.0.0",
  "author": null,
  "created_at": "2024-05-01T12:00:00Z",
  "updated_at": "2024-05-01T12:00:00.250Z",
  "skill_file": "/p/skills/pdf/SKILL.md",
  "reference_files": null,
  "script_files": null,
  "asset_files": null,
  "execution_environment": null,
  "dependencies": null,
  "timeout": null,
  "origin": {
    "type": "local",
    "path": "/p/skills/pdf"
  },
  "commit_hash": null,
  "fetched_at": null
})");
}

TEST(SkillDefinitionJson, WritesPresentOptionalValues) {
    SkillDefinition skill = minimal_skill();
    skill.author = "Ann";
    skill.reference_files = std::vector<std::filesystem::path>{"ref/a.md", "ref/b.md"};
    // An empty list is not an absent one: it is written as [], where an unset field gives null.
    skill.script_files = std::vector<std::filesystem::path>{};
    skill.asset_files = std::vector<std::filesystem::path>{"logo.png"};
    skill.execution_environment = "python";
    skill.dependencies = std::vector<std::string>{"acme/base"};
    // This is the largest unsigned 64-bit value; passing through a signed integer or a double
    // would change its digits.
    skill.timeout = 18446744073709551615u;
    skill.origin = GitOrigin{"https://g/r.git", GitRef::tag("v1")};
    skill.commit_hash = "abc123";
    // One microsecond past midnight is written with six fraction digits, .000001, where 250ms
    // above takes three, .250.
    skill.fetched_at = at(sys_days(year(2024) / 5 / 2), 1us);
    EXPECT_EQ(skill.to_json().dump(),
              R"({"id":"acme/pdf","name":"pdf","description":"Reads PDFs","version":"1.0.0","author":"Ann",)"
              R"("created_at":"2024-05-01T12:00:00Z","updated_at":"2024-05-01T12:00:00.250Z",)"
              R"("skill_file":"/p/skills/pdf/SKILL.md","reference_files":["ref/a.md","ref/b.md"],"script_files":[],)"
              R"("asset_files":["logo.png"],"execution_environment":"python","dependencies":["acme/base"],)"
              R"("timeout":18446744073709551615,"origin":{"type":"git","url":"https://g/r.git","ref":{"tag":"v1"}},)"
              R"("commit_hash":"abc123","fetched_at":"2024-05-02T00:00:00.000001Z"})");
}

TEST(SkillDefinitionJson, FailsForAPathThatIsNotUtf8) {
    SkillDefinition skill = minimal_skill();
    // The byte 0xFF never occurs in UTF-8. It stands in the second path, so checking the first
    // alone would not be enough.
    skill.reference_files = std::vector<std::filesystem::path>{"ok.md", "bad\xff.md"};
    try {
        skill.to_json();
        FAIL() << "wrote a path that is not UTF-8";
    } catch (const foundation::text::SerializeError& error) {
        EXPECT_STREQ(error.what(), "path contains invalid UTF-8 characters");
    }
}

}  // namespace
}  // namespace plumewise::core::model
