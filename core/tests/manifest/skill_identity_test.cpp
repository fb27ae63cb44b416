/*
 * Pins how load_skill_identity derives an id and a version from a skill folder, and which failure
 * wins when several apply. Each case writes SKILL.md and, where wanted, skill-project.toml into a
 * fresh scratch folder and loads it. SKILL.md is read first, then the manifest, and the id is
 * validated last, so the failure cases combine two faults to prove that order. Id and version are
 * resolved independently of each other.
 */
#include "plumewise/core/manifest/skill_identity.hpp"

#include <gtest/gtest.h>

#include "plumewise/core/errors/errors.hpp"
#include "plumewise/testing/scratch_dir.hpp"
#include "../model/service_error_text.hpp"

namespace plumewise::core::manifest {
namespace {

namespace fs = std::filesystem;

TEST(SkillIdentity, IdAndVersionComeFromTheFirstPlaceThatHasThem) {
    struct Case {
        const char* name;
        const char* frontmatter;
        const char* manifest;  ///< nullptr: no skill-level manifest
        const char* id;
        const char* version;
    };
    // Version is taken from the manifest metadata, then the frontmatter metadata, then the
    // top-level key, and else is 1.0.0. Id follows the same path with name as its top-level key
    // and Unknown at the end. In the row with a manifest version but no id, the version 5.0.0
    // comes from the manifest while the id pdf still comes from the frontmatter.
    const Case cases[] = {
        {"name only", "name: pdf", nullptr, "pdf", "1.0.0"},
        {"no name", "description: x", nullptr, "Unknown", "1.0.0"},
        {"top-level version", "name: pdf\nversion: \"2.0.0\"", nullptr, "pdf", "2.0.0"},
        {"metadata beats top level", "name: pdf\nversion: \"2.0.0\"\nmetadata:\n  id: pdf-tools\n  version: \"3.0.0\"",
         nullptr, "pdf-tools", "3.0.0"},
        {"manifest beats frontmatter", "name: pdf\nmetadata:\n  id: other\n  version: \"3.0.0\"",
         "[metadata]\nid = \"acme/pdf\"\nversion = \"4.1.0\"\n", "acme/pdf", "4.1.0"},
        {"manifest version without id", "name: pdf\nversion: \"2.0.0\"", "[metadata]\nversion = \"5.0.0\"\n", "pdf",
         "5.0.0"},
        {"manifest without metadata", "name: pdf", "[dependencies]\n", "pdf", "1.0.0"},
    };
    for (const Case& c : cases) {
        // A new folder for each case keeps a manifest written by one row from deciding the next.
        const plumewise::testing::ScratchDir scratch;
        // The table holds only the keys between the two marker lines; the fences and a body are
        // added here.
        scratch.write("skill/SKILL.md", std::string("---\n") + c.frontmatter + "\n---\nBody\n");
        if (c.manifest) scratch.write("skill/skill-project.toml", c.manifest);
        const SkillIdentity identity = load_skill_identity(scratch.path() / "skill");
        EXPECT_EQ(identity.id.str(), c.id) << c.name;
        EXPECT_EQ(identity.version, c.version) << c.name;
    }
}

TEST(SkillIdentity, FailuresInTheOrderTheyAreChecked) {
    struct Case {
        const char* name;
        const char* skill_md;  ///< nullptr: no SKILL.md
        const char* manifest;  ///< nullptr: no manifest
        ServiceError::Kind kind;
        std::string text;
    };
    const Case cases[] = {
        {"no SKILL.md", nullptr, nullptr, ServiceError::Kind::Io, "IO error: No such file or directory"},
        {"no frontmatter", "# Title\n", "not toml [", ServiceError::Kind::Custom,
         "No YAML frontmatter found in SKILL.md"},
        {"bad manifest", "---\nname: a b\n---\n", "[metadata]\nid = 5\n", ServiceError::Kind::Validation,
         "Validation error: Failed to parse skill-project.toml: TOML parse error at line 2, column 6: invalid type: "
         "integer `5`, expected a string"},
        {"name with a blank", "---\nname: a b\n---\n", nullptr, ServiceError::Kind::Validation,
         "Validation error: Skill ID must be 'name' or 'scope/name' using only alphanumeric, dash, or underscore "
         "characters"},
        {"name with a dot", "---\nname: a.b\n---\n", nullptr, ServiceError::Kind::Validation,
         "Validation error: Skill ID must be 'name' or 'scope/name' using only alphanumeric, dash, or underscore "
         "characters"},
    };
    for (const Case& c : cases) {
        const plumewise::testing::ScratchDir scratch;
        // The folder exists in each case, so the first row fails on the missing SKILL.md and not
        // on a missing folder.
        fs::create_directories(scratch.path() / "skill");
        if (c.skill_md) scratch.write("skill/SKILL.md", c.skill_md);
        if (c.manifest) scratch.write("skill/skill-project.toml", c.manifest);
        try {
            load_skill_identity(scratch.path() / "skill");
            // Records the failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << c.name << ": no failure";
        } catch (const ServiceError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.name;
            EXPECT_EQ(error.what(), c.text) << c.name;
        }
    }
}

TEST(SkillIdentity, UnreadableManifestIsAnIoError) {
    const plumewise::testing::ScratchDir scratch;
    scratch.write("skill/SKILL.md", "---\nname: pdf\n---\n");
    // A folder with the manifest's name exists but cannot be read as a file. It must not pass for
    // an absent manifest, which would silently fall back to the frontmatter. Unlike removed
    // permission bits, this also works when the tests run as root.
    fs::create_directories(scratch.path() / "skill/skill-project.toml");
    EXPECT_EQ(test::service_error_text([&] { load_skill_identity(scratch.path() / "skill"); }),
              "IO error: refusing to read non-regular file: " + (scratch.path() / "skill/skill-project.toml").string());
}

}  // namespace
}  // namespace plumewise::core::manifest
