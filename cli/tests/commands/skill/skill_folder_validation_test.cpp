/*
 * Checks which skill folders pass validation and the exact message for those that do not. The
 * tests write a SKILL.md into a scratch folder and let outcome_of turn the result into a string.
 * Two kinds of message appear: findings marked with ✗, which are collected and joined by newlines,
 * and a "Validation failed for" message naming the folder when the document cannot be read or
 * parsed.
 */
#include "commands/skill/skill_folder_validation.hpp"

#include <gtest/gtest.h>

#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::cli::skill {
namespace {

using plumewise::testing::ScratchDir;

// The message of the validation error, or "valid".
std::string outcome_of(const std::filesystem::path& folder) {
    try {
        validate_skill_folder(folder);
        return "valid";
    } catch (const json_boundary::CliError& error) {
        // These checks do not stop the function, so the message is still returned and compared
        // after a wrong kind or status. An exception of another type is not caught here and fails
        // the test that called.
        EXPECT_EQ(error.kind(), json_boundary::CliError::Kind::Validation);
        EXPECT_EQ(error.exit_status(), 1);
        return error.what();
    }
}

// The argument has to end with a newline; otherwise the closing "---" would be joined to the last
// field and no longer be a line of its own.
std::string skill_md(const std::string& frontmatter) { return "---\n" + frontmatter + "---\n# Body\n"; }

TEST(SkillFolderValidation, ReportsEveryFindingOfTheFolderInOneMessage) {
    ScratchDir dir;
    // Three faults in one document show that checking goes on after the first: capitals in the
    // name, a description of length 0, and 501 characters where 500 are allowed.
    dir.write("SKILL.md", skill_md("name: My-Skill\ndescription: \"\"\ncompatibility: " + std::string(501, 'c') +
                                   "\n"));
    EXPECT_EQ(outcome_of(dir.path()),
              "Validation error: ✗ Name format invalid: Skill name 'My-Skill' contains invalid characters. Use only "
              "lowercase alphanumeric and hyphens, no leading/trailing/consecutive hyphens\n"
              "✗ Description length invalid: 0 characters (must be 1-1024)\n"
              "✗ Compatibility field too long: 501 characters (max 500)");
}

TEST(SkillFolderValidation, FileReferencesMustExistInsideTheFolder) {
    ScratchDir outside;
    outside.write("run.py", "print()\n");
    ScratchDir dir;
    dir.write("scripts/run.py", "print()\n");
    // The link makes assets/run.py an existing file whose real location is outside the folder, so
    // looking at the written path alone would accept it. The expected message names the location,
    // not a missing file.
    std::filesystem::create_directory_symlink(outside.path(), dir.path() / "assets");
    // The references sit in running prose: the leading "./" and the surrounding parentheses are
    // not part of the path. The first one resolves inside the folder and yields no finding.
    dir.write("SKILL.md", skill_md("name: pdf\ndescription: Runs ./scripts/run.py then (references/guide.md) and "
                                   "assets/run.py\n"));
    EXPECT_EQ(outcome_of(dir.path()),
              "Validation error: ✗ Invalid file reference: File reference 'references/guide.md' in description does "
              "not exist\n"
              "✗ Invalid file reference: File reference 'assets/run.py' in description points outside skill "
              "directory");
}

TEST(SkillFolderValidation, OutcomesOfTheDocument) {
    struct Case {
        std::optional<std::string> document;  ///< none: no SKILL.md
        std::string expected;
    };
    ScratchDir probe;
    // The accepted documents sit at the edges: dashes inside a value do not end the frontmatter,
    // and a description of 1024 characters is the longest allowed. A missing SKILL.md is a ✗
    // finding, while broken frontmatter gives the message without that mark.
    const std::vector<Case> cases = {
        {std::nullopt, "Validation error: ✗ Invalid directory structure: SKILL.md not found in {folder}"},
        {skill_md("name: pdf\ndescription: Fills forms\n"), "valid"},
        // Only whole "---" lines delimit the frontmatter.
        {skill_md("name: pdf\ndescription: Part one --- part two\n"), "valid"},
        {"intro ---\nname: pdf\ndescription: d\n---\n",
         "Validation error: Validation failed for {folder}: No YAML frontmatter found in SKILL.md"},
        {skill_md("name: pdf\n"),
         "Validation error: Validation failed for {folder}: Failed to parse SKILL.md: missing field `description`"},
        // A list under metadata is named by its key, in the format's words.
        {skill_md("name: pdf\ndescription: d\nmetadata:\n  version: \"1.0\"\n  tags: [pdf, forms]\n"),
         "Validation error: Validation failed for {folder}: Failed to parse SKILL.md: `metadata.tags` holds a list; "
         "each value under `metadata` must be one text value (write a list as one string, for example `tags: "
         "\"documents, pdf\"`)"},
        {skill_md("name: a-b-c\ndescription: " + std::string(1024, 'd') + "\n"), "valid"},
    };
    // Each case gets a fresh folder, so no document is left over from the one before. The path is
    // known only once the folder exists, hence the placeholder in the table.
    for (const Case& c : cases) {
        ScratchDir dir;
        if (c.document) dir.write("SKILL.md", *c.document);
        std::string expected = c.expected;
        if (const std::size_t at = expected.find("{folder}"); at != std::string::npos) {
            // The 8 is the length of "{folder}". Only the first occurrence is replaced, so an
            // expected text may hold the placeholder once.
            expected.replace(at, 8, dir.path().string());
        }
        EXPECT_EQ(outcome_of(dir.path()), expected) << c.document.value_or("(none)");
    }
}

TEST(SkillFolderValidation, AnUnreadableDocumentIsReportedWithTheFolder) {
    ScratchDir dir;
    std::filesystem::create_directory(dir.path() / "SKILL.md");  // exists, but cannot be read as a file
    const std::string outcome = outcome_of(dir.path());
    // Only the beginning is compared, which leaves the reason after the folder open. It also shows
    // that a directory named SKILL.md is not reported as a missing document.
    EXPECT_TRUE(outcome.starts_with("Validation error: Validation failed for " + dir.path().string() + ": ")) << outcome;
}

}  // namespace
}  // namespace plumewise::cli::skill
