#include "plumewise/core/model/scoped_skill_path.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "service_error_text.hpp"

namespace plumewise::core::model {
namespace {

namespace fs = std::filesystem;

// The paths a skills folder's walk gives and the odd forms a caller may hand in name the same
// skills: a scope folder is told from a skill folder by the paths as they compare, not by their texts.
TEST(SkillIdTextOfFile, NamesScopedAndPlainSkillsWhateverThePathsForm) {
    struct Case {
        const char* skills_folder;
        const char* file;
        const char* id;
    };
    const std::vector<fs::path> skill_files{"/p/skills/pdf/SKILL.md",        "/p/skills/pdf/forms/SKILL.md",
                                            "/p/skills/acme/lint/SKILL.md",  "/p/skills/acme/deep/a/SKILL.md",
                                            "/p/skills//tools/SKILL.md",     "/p/skills/tools/fmt/SKILL.md",
                                            "/p/skills/caf\xe9/x/SKILL.md"};
    const SkillFolders folders(skill_files);
    const Case cases[] = {
        {"/p/skills", "/p/skills/pdf/SKILL.md", "pdf"},
        {"/p/skills", "/p/skills/pdf/forms/SKILL.md", "forms"},       // below a skill: its own name
        {"/p/skills", "/p/skills/acme/lint/SKILL.md", "acme/lint"},   // below a scope folder
        {"/p/skills", "/p/skills/acme/deep/a/SKILL.md", "a"},         // deeper than a scope's skill
        {"/p/skills", "/p/skills/tools/fmt/SKILL.md", "fmt"},         // tools holds a skill file, by "//"
        {"/p/skills", "/p/skills//acme/lint/SKILL.md", "acme/lint"},  // runs of separators are one
        {"/p/skills/", "/p/skills/acme/lint/SKILL.md", "acme/lint"},
        {"/p/skills/./", "/p/skills/acme/lint/SKILL.md", "acme/lint"},
        {"/p/other", "/p/skills/acme/lint/SKILL.md", "lint"},         // outside the skills folder
        {"/p/skills/acme", "/p/skills/acme/lint/SKILL.md", "lint"},
        {"/p/skills", "/p/skills/caf\xe9/x/SKILL.md", "caf\xef\xbf\xbd/x"},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(skill_id_text_of_file(each.skills_folder, each.file, folders), each.id) << each.skills_folder << " " << each.file;
    }
}

// The scan finds a file's folder listing by this text: it must be the one the path library gives.
TEST(ParentText, IsTheTextOfTheParentPath) {
    for (const char* file : {"/p/skills/pdf/SKILL.md", "skills/pdf/SKILL.md", "SKILL.md", "/SKILL.md", "//SKILL.md",
                             "/p/skills//pdf/SKILL.md", "/p/skills/pdf//SKILL.md", "/p/skills/pdf/", "a/."}) {
        EXPECT_EQ(parent_text(file), fs::path(file).parent_path().native()) << file;
    }
}

// Only a whole id that is another's scope clashes; the first scoped id in byte order is named.
TEST(RefuseSkillInsideSkill, RefusesOnlyAnIdThatIsAnotherSkillsScope) {
    const auto refusal = [](const char* scoped, const char* scope) {
        return std::string("Validation error: skill '") + scoped + "' would be installed inside the folder of skill '" +
               scope + "'; a skill id cannot also be another skill's scope";
    };
    const struct {
        std::vector<std::string_view> ids;
        std::string error;
    } cases[] = {
        {{"acme/tool", "acme"}, refusal("acme/tool", "acme")},
        {{"zeta/a", "acme/tool", "zeta", "acme"}, refusal("acme/tool", "acme")},
        {{"acme", "acme/lint", "acme/tool"}, refusal("acme/lint", "acme")},
        {{"acme/tool", "acme/lint"}, "(no error)"},      // two skills of one scope
        {{"tool", "acme/tool"}, "(no error)"},           // a name, not a scope
        {{"acm", "acme-x", "acme/tool"}, "(no error)"},  // prefixes of the scope
        {{"acme", "acme"}, "(no error)"},
        {{}, "(no error)"},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(test::service_error_text([&] { refuse_skill_inside_skill(each.ids); }), each.error);
    }
}

}  // namespace
}  // namespace plumewise::core::model
