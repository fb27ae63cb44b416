/*
 * Checks the validation of a skill folder whose SKILL.md carries a YAML block between `---` lines.
 * The tests write such a file into a scratch directory, run the validator and compare the
 * displayed errors in full. Broken rules and a missing SKILL.md are collected in the result, while
 * a YAML block that cannot be found or read is thrown as a ServiceError. A final test calls the
 * strict reader of that block directly, without a folder.
 */
#include "plumewise/core/model/skill_frontmatter.hpp"
#include "plumewise/core/validation/skill_validation.hpp"

#include <gtest/gtest.h>

#include "plumewise/core/errors/errors.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::validation {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;

// The description is quoted so that an empty one stays a string of length 0 and not a YAML null.
// Nothing is escaped, so it must not hold quotes or backslashes. Extra text has to end with a
// newline, because the closing `---` follows it directly.
std::string skill_md(const std::string& name, const std::string& description, const std::string& more = "") {
    return "---\nname: " + name + "\ndescription: \"" + description + "\"\n" + more + "---\n# Body\n";
}

// Keeps the order of the errors, so comparing the whole vector also checks the order in which the
// rules report.
std::vector<std::string> displays(const SkillValidationResult& result) {
    std::vector<std::string> texts;
    for (const SkillValidationError& error : result.errors) texts.push_back(error.display());
    return texts;
}

// Extra files are written before validation, since references in the description are looked up on
// disk. Warnings are not part of what is returned.
std::vector<std::string> check(const std::string& text, const std::vector<std::string>& extra_files = {}) {
    ScratchDir dir;
    dir.write("SKILL.md", text);
    for (const std::string& file : extra_files) dir.write(file, "x");
    const SkillValidationResult result = validate_skill_folder(dir.path());
    // Holds for each folder checked through this helper: a result is valid exactly when it has no
    // errors.
    EXPECT_EQ(result.is_valid, result.errors.empty());
    return displays(result);
}

// A valid value for the optional field, so that only the field under test departs from the rules.
const std::string kCompat = "compatibility: any\n";

TEST(SkillValidation, NameFormat) {
    // Starts with the quote that closes the name, because it is joined on right after it.
    const std::string invalid_characters =
        "' contains invalid characters. Use only lowercase alphanumeric and hyphens, no "
        "leading/trailing/consecutive hyphens";
    for (const char* name : {"pdf", "pdf-tools", "a1-b2"}) {
        EXPECT_EQ(check(skill_md(name, "d", kCompat)), std::vector<std::string>{}) << name;
    }
    // One breach each: a capital, an underscore, then a leading, a trailing and a doubled hyphen.
    for (const char* name : {"Pdf", "pdf_tools", "-pdf", "pdf-", "pdf--tools"}) {
        EXPECT_EQ(check(skill_md(name, "d", kCompat)),
                  std::vector<std::string>{"✗ Name format invalid: Skill name '" + std::string(name) + invalid_characters})
            << name;
    }
    // One more than the limit. The letters themselves are allowed, so only the length can be at
    // fault.
    const std::string long_name(65, 'a');
    EXPECT_EQ(check(skill_md(long_name, "d", kCompat)),
              std::vector<std::string>{"✗ Name format invalid: Skill name '" + long_name + "' must be 1-64 characters long"});
    // The limit itself is still accepted.
    EXPECT_EQ(check(skill_md(std::string(64, 'a'), "d", kCompat)), std::vector<std::string>{});
    // The length is counted in characters: 40 two-byte letters are short enough and fail only on
    // their alphabet; 65 are too long.
    const auto accented = [](int count) {
        std::string name;
        // The two bytes are one letter in UTF-8. Forty of them make 80 bytes, which a count in
        // bytes would refuse as longer than 64.
        for (int i = 0; i < count; ++i) name += "\xC3\xA9";
        return name;
    };
    EXPECT_EQ(check(skill_md(accented(40), "d", kCompat)),
              std::vector<std::string>{"✗ Name format invalid: Skill name '" + accented(40) + invalid_characters});
    // This name breaks both rules but gets one error: the length is judged first and the alphabet
    // is then not reported.
    EXPECT_EQ(check(skill_md(accented(65), "d", kCompat)),
              std::vector<std::string>{"✗ Name format invalid: Skill name '" + accented(65) +
                                       "' must be 1-64 characters long"});
}

TEST(SkillValidation, DescriptionAndCompatibilityLengthsInCharacters) {
    EXPECT_EQ(check(skill_md("pdf", std::string(1024, 'd'), kCompat)), std::vector<std::string>{});
    EXPECT_EQ(check(skill_md("pdf", std::string(1025, 'd'), kCompat)),
              std::vector<std::string>{"✗ Description length invalid: 1025 characters (must be 1-1024)"});
    // The field is present but empty, so it breaks the lower bound and is not treated as missing.
    EXPECT_EQ(check(skill_md("pdf", "", kCompat)),
              std::vector<std::string>{"✗ Description length invalid: 0 characters (must be 1-1024)"});
    // 1024 three-byte characters are 3072 bytes and fit; one more does not.
    std::string wide;
    for (int i = 0; i < 1024; ++i) wide += "\xE2\x82\xAC";
    EXPECT_EQ(check(skill_md("pdf", wide, kCompat)), std::vector<std::string>{});
    EXPECT_EQ(check(skill_md("pdf", wide + "\xE2\x82\xAC", kCompat)),
              std::vector<std::string>{"✗ Description length invalid: 1025 characters (must be 1-1024)"});
    std::string wide_compatibility;
    for (int i = 0; i < 500; ++i) wide_compatibility += "\xC3\xA9";
    // 500 two-byte letters are 1000 bytes, so this passes only if the limit of 500 counts
    // characters.
    EXPECT_EQ(check(skill_md("pdf", "d", "compatibility: " + wide_compatibility + "\n")), std::vector<std::string>{});

    EXPECT_EQ(check(skill_md("pdf", "d", "compatibility: " + std::string(500, 'c') + "\n")), std::vector<std::string>{});
    EXPECT_EQ(check(skill_md("pdf", "d", "compatibility: " + std::string(501, 'c') + "\n")),
              std::vector<std::string>{"✗ Compatibility field too long: 501 characters (max 500)"});
}

TEST(SkillValidation, MissingCompatibilityIsOnlyAWarning) {
    ScratchDir dir;
    dir.write("SKILL.md", skill_md("other-name", "d"));
    const SkillValidationResult result = validate_skill_folder(dir.path());
    // Warnings leave the result valid; only errors decide.
    EXPECT_TRUE(result.is_valid);
    // The path in the result is the folder that was passed in, not the SKILL.md inside it.
    EXPECT_EQ(result.skill_path, dir.path());
    EXPECT_EQ(result.warnings, std::vector<std::string>{"No compatibility field specified"});
}

TEST(SkillValidation, FileReferencesInTheDescription) {
    // The reference ends at the space, so the words after it are not part of the reported path.
    EXPECT_EQ(check(skill_md("pdf", "Run scripts/extract.py on it", kCompat)),
              std::vector<std::string>{
                  "✗ Invalid file reference: File reference 'scripts/extract.py' in description does not exist"});
    // The brackets around the reference are not part of it, and the leading `./` still leads to
    // the file inside the folder.
    EXPECT_EQ(check(skill_md("pdf", "See (./references/guide.md) first", kCompat), {"references/guide.md"}),
              std::vector<std::string>{});
    // The comma after the first path is left out. Both references are reported as they were
    // written, with `./` or the leading slash, and in the order of the text.
    EXPECT_EQ(check(skill_md("pdf", "Use ./scripts/a.sh, then /assets/b", kCompat)),
              (std::vector<std::string>{
                  "✗ Invalid file reference: File reference './scripts/a.sh' in description does not exist",
                  "✗ Invalid file reference: File reference '/assets/b' in description does not exist"}));
    // Only the description counts, not the body.
    EXPECT_EQ(check(skill_md("pdf", "d", kCompat) + "scripts/missing.py\n"), std::vector<std::string>{});

    // A reference ends at the next '/', so the link itself is what is checked.
    ScratchDir outside;
    outside.write("secret.txt", "x");
    ScratchDir dir;
    dir.write("SKILL.md", skill_md("pdf", "Read references/out/secret.txt", kCompat));
    // The parent directory must exist before the link can be created in it.
    fs::create_directories(dir.path() / "references");
    // The link's target does exist, so the error cannot be "does not exist". It has to come from
    // following the link and finding that it leaves the skill folder.
    fs::create_directory_symlink(outside.path(), dir.path() / "references/out");
    EXPECT_EQ(displays(validate_skill_folder(dir.path())),
              std::vector<std::string>{"✗ Invalid file reference: File reference 'references/out' in "
                                       "description points outside skill directory"});
}

TEST(SkillValidation, ErrorsAreCollectedInRuleOrder) {
    // One skill breaks four rules, and no error stops the later checks: the over-long description
    // is still searched for references. Its length is 1025 letters, a space and the 18 characters
    // of the path, which makes 1044.
    EXPECT_EQ(check(skill_md("Pdf", std::string(1025, 'd') + " scripts/extract.py",
                             "compatibility: " + std::string(501, 'c') + "\n")),
              (std::vector<std::string>{
                  "✗ Name format invalid: Skill name 'Pdf' contains invalid characters. Use only lowercase "
                  "alphanumeric and hyphens, no leading/trailing/consecutive hyphens",
                  "✗ Description length invalid: 1044 characters (must be 1-1024)",
                  "✗ Compatibility field too long: 501 characters (max 500)",
                  "✗ Invalid file reference: File reference 'scripts/extract.py' in description does not exist"}));
}

TEST(SkillValidation, MissingSkillFileIsAnInvalidResult) {
    ScratchDir dir;
    // An absent SKILL.md is reported in the result and not thrown, unlike a file whose YAML block
    // cannot be read.
    const SkillValidationResult result = validate_skill_folder(dir.path());
    EXPECT_FALSE(result.is_valid);
    EXPECT_EQ(displays(result),
              std::vector<std::string>{"✗ Invalid directory structure: SKILL.md not found in " + dir.path().string()});
    // Without a file there is also no warning about the missing compatibility field.
    EXPECT_TRUE(result.warnings.empty());
}

TEST(SkillValidation, FrontmatterThatCannotBeReadStopsTheCheck) {
    // An empty message marks a text that must validate; its kind is then not looked at.
    struct Case {
        std::string text;
        ServiceError::Kind kind;
        std::string message;
    };
    // Finding no block is a Validation error, while a block that is found but does not fit is a
    // Custom one with the reason after a fixed prefix. A repeated key is refused, so neither
    // `name` silently wins. The dashes in `a---b` stand inside a value and do not close the block.
    const Case cases[] = {
        {"---\nname: pdf\n", ServiceError::Kind::Validation, "No YAML frontmatter found in SKILL.md"},
        {"intro\n---\nname: pdf\ndescription: d\n---", ServiceError::Kind::Custom, ""},  // text before is ignored
        // Only whole lines delimit the block.
        {"intro ---\nname: pdf\ndescription: d\n---", ServiceError::Kind::Validation,
         "No YAML frontmatter found in SKILL.md"},
        {"---\nname: pdf\n---\n", ServiceError::Kind::Custom, "Failed to parse SKILL.md: missing field `description`"},
        {"---\nname: a\nname: b\ndescription: d\n---\n", ServiceError::Kind::Custom,
         "Failed to parse SKILL.md: duplicate field `name`"},
        {"---\n- a\n---\n", ServiceError::Kind::Custom,
         "Failed to parse SKILL.md: invalid type: a sequence, expected struct SkillFrontmatter"},
        {"---\nname: pdf\ndescription: [d]\n---\n", ServiceError::Kind::Custom,
         "Failed to parse SKILL.md: description: invalid type: a sequence, expected a string"},
        {"---\ndescription: a---b\nname: pdf\n---\n", ServiceError::Kind::Custom, ""},
        {"---\nname: pdf\ndescription: d\n--- \nbody\n---\n", ServiceError::Kind::Custom, ""},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        dir.write("SKILL.md", c.text);
        if (c.message.empty()) {
            EXPECT_TRUE(validate_skill_folder(dir.path()).is_valid) << c.text;
            continue;
        }
        try {
            validate_skill_folder(dir.path());
            // Reached only if the validator returned. It records the failure without leaving the
            // loop, so the remaining cases still run.
            ADD_FAILURE() << "no failure for " << c.text;
        } catch (const ServiceError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.text;
            // Compares the bare message; what() can put the kind in front, as in "Validation
            // error: ".
            EXPECT_EQ(error.detail(), c.message) << c.text;
        }
    }
}

TEST(SkillValidation, StrictReadingKeepsUnknownKeysAndTypesKnownOnes) {
    // Takes the text between the `---` lines, without the lines themselves.
    const model::SkillFrontmatter frontmatter = read_frontmatter_strictly(
        "name: pdf\ndescription: d\nversion: 1.0\ndependencies: [a, b]\nmetadata:\n  owner: me\ncustom: true\n");
    // Unquoted 1.0 looks like a number in YAML, but the field is text and must keep the digits as
    // written, not shorten them to "1".
    EXPECT_EQ(frontmatter.version, "1.0");
    EXPECT_EQ(frontmatter.dependencies, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(frontmatter.metadata, (std::map<std::string, std::string>{{"owner", "me"}}));
    // A key the struct does not know is kept under its name with its own type, here a boolean and
    // not the text "true".
    EXPECT_EQ(frontmatter.extra.at("custom"), true);
}

}  // namespace
}  // namespace plumewise::core::validation
