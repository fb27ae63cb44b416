/*
 * Checks the two readers of a SKILL.md frontmatter block and the test for what counts as a skill
 * folder. parse_skill_md is lenient about where the block stands and about mistyped fields, but
 * throws a Custom ServiceError when there is no block or its YAML is not a mapping.
 * read_frontmatter_metadata is stricter about the block's place and repeated fields, and reports
 * by its result instead of throwing. skill_metadata_with_defaults fills what a text leaves out
 * from the folder's name.
 */
#include "plumewise/core/model/skill_frontmatter.hpp"
#include "plumewise/core/model/skill_md.hpp"

#include <gtest/gtest.h>

#include "plumewise/core/errors/errors.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::model {
namespace {

namespace fs = std::filesystem;

// Returns the error text for the caller to compare. It uses ADD_FAILURE because FAIL returns
// without a value, which does not compile in a function that returns a string.
std::string custom_failure(std::string_view text) {
    try {
        parse_skill_md(text);
    } catch (const ServiceError& error) {
        EXPECT_EQ(error.kind(), ServiceError::Kind::Custom);
        return error.what();
    }
    ADD_FAILURE() << "no failure for " << text;
    return {};
}

SkillFrontmatter with_body(std::string_view yaml) { return parse_skill_md("---\n" + std::string(yaml) + "\n---\nBody\n"); }

// A version is kept only if YAML types it as a string. Unquoted 1.0 is a float and gives none,
// while 1.2.3 is no number and so stays text; quotes or a !!str tag make any scalar a string.
TEST(SkillMd, VersionIsTypedByYamlCoreSchema) {
    struct Case {
        const char* yaml;
        std::optional<std::string> version;
    };
    const Case cases[] = {
        {"version: 1.0", std::nullopt},
        {"version: \"1.0\"", "1.0"},
        {"version: '2.1.0'", "2.1.0"},
        {"version: 1.2.3", "1.2.3"},
        {"version: yes", "yes"},  // YAML 1.2 has no yes/no booleans
        {"version: true", std::nullopt},
        {"version: False", std::nullopt},
        {"version: 12", std::nullopt},
        {"version: 0x1F", std::nullopt},
        {"version: .inf", std::nullopt},
        {"version: ~", std::nullopt},
        {"version: null", std::nullopt},
        {"version:", std::nullopt},
        {"version: !!str 1.0", "1.0"},
        {"version: 2024-05-01", "2024-05-01"},  // the core schema has no dates
        {"version: [1]", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(with_body(c.yaml).version, c.version) << c.yaml;
}

TEST(SkillMd, MistypedFieldsTakeTheirDefaults) {
    // One wrong element spoils a whole list: the 1 in [a, 1] leaves dependencies unset rather than
    // reduced to a.
    const SkillFrontmatter frontmatter = with_body("name: 42\ndependencies: [a, 1]\nlicense: MIT\nallowed_tools: [x]");
    EXPECT_EQ(frontmatter.name, "Unknown");
    EXPECT_EQ(frontmatter.description, "No description");
    EXPECT_EQ(frontmatter.dependencies, std::nullopt);
    EXPECT_EQ(frontmatter.license, "MIT");
    EXPECT_EQ(frontmatter.allowed_tools, std::nullopt);
    // A key with no value gives an empty list, unlike a missing or mistyped one, which gives
    // nullopt.
    EXPECT_EQ(with_body("name: x\ndependencies:").dependencies, std::vector<std::string>{});
    EXPECT_EQ(with_body("dependencies: [a, b]").dependencies, (std::vector<std::string>{"a", "b"}));
}

TEST(SkillMd, MetadataKeepsTextsAndGivesFallbacks) {
    // The numbers under metadata, count and author, are dropped, so author has no fallback, while
    // the quoted version serves as one. Only keys the frontmatter does not know go to extra, where
    // values keep their types.
    const SkillFrontmatter frontmatter =
        with_body("name: pdf\nmetadata:\n  version: \"2.0\"\n  owner: team\n  count: 3\n  author: 7\nextra_key: [1, two]");
    EXPECT_EQ(frontmatter.version, "2.0");
    EXPECT_EQ(frontmatter.author, std::nullopt);
    EXPECT_EQ(frontmatter.metadata, (std::map<std::string, std::string>{{"owner", "team"}, {"version", "2.0"}}));
    ASSERT_EQ(frontmatter.extra.size(), 1u);
    EXPECT_EQ(frontmatter.extra.at("extra_key"), nlohmann::ordered_json::parse(R"([1, "two"])"));
    // The top-level version wins over the one under metadata.
    EXPECT_EQ(with_body("version: \"1\"\nmetadata:\n  version: \"2\"").version, "1");
    EXPECT_EQ(with_body("metadata:").metadata, (std::map<std::string, std::string>{}));
}

TEST(SkillMd, FindsTheBlockBetweenDelimiterLines) {
    EXPECT_EQ(parse_skill_md("# Heading\n\n---\nname: pdf\n---\n# Body\n").name, "pdf");
    // Delimiter lines may have spaces around the dashes and end in CRLF.
    EXPECT_EQ(parse_skill_md("  ---  \r\nname: pdf\r\n---\r\n").name, "pdf");
    EXPECT_EQ(parse_skill_md("---\nname: pdf\ndescription: d").description, "d");  // no closing line
    EXPECT_EQ(parse_skill_md("---\n\n# only a comment\n---\n").name, "Unknown");      // empty mapping
}

TEST(SkillMd, FailuresAreCustomWithTheirTexts) {
    // An empty block counts as no block. The last text begins with a byte order mark, which keeps
    // its first line from being taken as a delimiter.
    for (const char* text : {"", "no block", "---\n---\n", "\xEF\xBB\xBF---\nname: x\n---\n"}) {
        EXPECT_EQ(custom_failure(text), "No YAML frontmatter found in SKILL.md") << text;
    }
    // Here a block is found but is no single mapping: an unclosed list, a null, a sequence, and a
    // second YAML document after the "..." line.
    for (const char* text : {"---\nname: [x\n---\n", "---\n~\n---\n", "---\n- a\n---\n", "---\na: 1\n...\nb: 2\n---\n"}) {
        EXPECT_TRUE(custom_failure(text).starts_with("Failed to parse YAML frontmatter: ")) << text;
    }
    // Only the first block is read: a second "---" ends it.
    EXPECT_EQ(parse_skill_md("---\nname: a\n---\nname: b\n---\n").name, "a");
    // Without a closing line the rest of the file is read as YAML, so a Markdown list after the
    // mapping breaks it.
    EXPECT_TRUE(custom_failure("---\nname: a\n# Markdown after an unclosed block\n- item\n")
                    .starts_with("Failed to parse YAML frontmatter: "));
}

TEST(SkillMd, RepeatedKeysInALargeFrontmatter) {
    // Many keys, so that a lookup that walks every key before it would take minutes instead.
    constexpr int kKeys = 20'000;
    std::string yaml = "name: first\nname: second\nbag:\n";
    // Taking i modulo 10,000 writes each key twice: k0 gets 0 and later 10000. The next loop does
    // the same with top-level keys.
    for (int i = 0; i < kKeys; ++i) yaml += "  k" + std::to_string(i % (kKeys / 2)) + ": " + std::to_string(i) + "\n";
    for (int i = 0; i < kKeys; ++i) yaml += "top" + std::to_string(i % (kKeys / 2)) + ": " + std::to_string(i) + "\n";

    const SkillFrontmatter frontmatter = with_body(yaml);
    EXPECT_EQ(frontmatter.name, "first");  // the first of repeated top-level keys wins
    // The one extra key is bag; name is a known field and is not counted.
    EXPECT_EQ(frontmatter.extra.size(), 1u + kKeys / 2);
    EXPECT_EQ(frontmatter.extra.at("top0"), 0);
    // Inside a value a repeated key keeps its first place and takes its last value.
    const nlohmann::ordered_json& bag = frontmatter.extra.at("bag");
    ASSERT_EQ(bag.size(), static_cast<std::size_t>(kKeys / 2));
    EXPECT_EQ(bag.begin().key(), "k0");
    EXPECT_EQ(bag.at("k0"), kKeys / 2);
}

// Text before the block or a missing closing line means no metadata here, though parse_skill_md
// accepts both; blank lines before the block are allowed.
TEST(FrontmatterMetadata, NeedsTheBlockFirstAndClosed) {
    EXPECT_FALSE(read_frontmatter_metadata("# Heading\n---\nid: x\n---\n").metadata);
    EXPECT_FALSE(read_frontmatter_metadata("---\nid: x\n").metadata);
    EXPECT_FALSE(read_frontmatter_metadata("").metadata);
    const FrontmatterMetadataRead read = read_frontmatter_metadata("\n  \n---\nid: pdf\nname: PDF\nother: 1\n---\n");
    EXPECT_EQ(read.metadata, (FrontmatterMetadata{"pdf", "PDF", std::nullopt, std::nullopt, std::nullopt}));
    // An empty block is valid here and leaves each field unset, whereas parse_skill_md refuses the
    // same text.
    EXPECT_EQ(read_frontmatter_metadata("---\n---\n").metadata, FrontmatterMetadata{});

    const FrontmatterMetadataRead broken = read_frontmatter_metadata("---\n- a\n---\n");
    EXPECT_FALSE(broken.metadata);
    EXPECT_EQ(broken.yaml_error, "invalid type: a sequence, expected struct SkillMetadata");
    // A repeated field is an error in this reader, where parse_skill_md takes the first.
    EXPECT_EQ(read_frontmatter_metadata("---\nid: a\nid: b\n---\n").yaml_error, "duplicate field `id`");
}

// The id falls back to the folder name, and the name to the id: with id pdf in /x/folder, both are
// pdf. A trailing slash does not hide the folder name, and a name that is not UTF-8, or the root,
// which has none, gives "unknown".
TEST(FrontmatterMetadata, DefaultsComeFromTheFolderName) {
    EXPECT_EQ(skill_metadata_with_defaults("no frontmatter", "/x/pdf-tools"),
              (SkillBasics{"pdf-tools", "pdf-tools", "No description", "1.0.0"}));
    EXPECT_EQ(skill_metadata_with_defaults("---\nid: pdf\n---\n", "/x/folder"),
              (SkillBasics{"pdf", "pdf", "No description", "1.0.0"}));
    EXPECT_EQ(skill_metadata_with_defaults("---\nname: PDF\ndescription: d\nversion: \"2\"\n---\n", "/x/folder/"),
              (SkillBasics{"folder", "PDF", "d", "2"}));
    EXPECT_EQ(skill_metadata_with_defaults("x", std::string("/x/bad\xff")).id, "unknown");
    EXPECT_EQ(skill_metadata_with_defaults("x", "/").id, "unknown");
}

TEST(SkillFolder, NeedsARegularSkillFileAfterLinks) {
    testing::ScratchDir dir;
    dir.write("real/SKILL.md", "x");
    dir.write("lower/skill.md", "x");
    // A directory called SKILL.md has the right name but is no regular file, so its folder is not
    // kept.
    fs::create_directories(dir.path() / "folder-named/SKILL.md");
    fs::create_directories(dir.path() / "linked");
    fs::create_symlink(dir.path() / "real/SKILL.md", dir.path() / "linked/SKILL.md");
    std::vector<std::pair<std::string, fs::path>> entries;
    for (const char* name : {"real", "lower", "folder-named", "linked", "missing"}) {
        entries.emplace_back(name, dir.path() / name);
    }
    const auto kept = skill_folder_entries(entries);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].first, "real");
    // The linked folder comes back as the pair that was passed in, in its original order and with
    // its path not resolved to the link's target.
    EXPECT_EQ(kept[1], entries[3]);
}

}  // namespace
}  // namespace plumewise::core::model
