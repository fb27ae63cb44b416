/*
 * Checks how skills are found in folders, how their frontmatter is read, and how one skill is
 * fetched by name. A scan returns the skills together with warnings for those it had to skip, so
 * one bad file does not stop the rest. SkillDirSource then loads a list from several folders, and
 * get() looks a name up in that list and reads its file from disk.
 */
#include "plumewise/agents/runtime/skills/skill_source.hpp"

#include <gtest/gtest.h>

#include "plumewise/agents/runtime/errors/wendloop_error.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::agents::runtime::skills {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;

TEST(SkillSource, ReadsOnlyTheTwoFrontmatterLines) {
    struct Case {
        std::string name;
        std::string text;
        std::string expected;  ///< "name|description", or the skip reason
    };
    // The opening delimiter must be the very first bytes, so a byte order mark or a blank line
    // before it hides the frontmatter. Keys count only at the start of a line, and quotes stay
    // part of the value. Without a closing delimiter, reading runs to the end of the text and a
    // later description replaces an earlier one. An empty name is accepted; only a missing name
    // field is an error.
    const std::vector<Case> cases = {
        {"crlf", "---\r\nname: crlf\r\ndescription: reads alike\r\n---\r\nbody\r\n", "crlf|reads alike"},
        {"bom", "\xEF\xBB\xBF---\nname: bom\n---\n", "missing frontmatter delimiter '---'"},
        {"blank", "\n---\nname: blank\n---\n", "missing frontmatter delimiter '---'"},
        {"no-name", "---\ndescription: d\n---\n", "missing 'name' field in frontmatter"},
        {"quoted", "---\nname: \"quoted\"\ndescription: 'kept'\n---\n", "\"quoted\"|'kept'"},
        {"indented", "---\n  name: indented\n---\n", "missing 'name' field in frontmatter"},
        {"in-body", "---\ndescription: d\n---\nname: late\n", "missing 'name' field in frontmatter"},
        {"unclosed", "---\ndescription: first\nname: open\ndescription: to the end", "open|to the end"},
        {"empty-name", "---\nname:   \n---\n", "|"},
        {"not-utf8", "---\nname: \xFF\n---\n", "failed to read: stream did not contain valid UTF-8"},
    };
    for (const Case& c : cases) {
        // Each case gets its own folder, so the scan sees a single skill and its result belongs to
        // that case.
        const ScratchDir dir;
        dir.write(c.name + "/SKILL.md", c.text);
        const SkillScan scan = scan_skill_dirs({dir.path()});
        if (scan.warnings.empty()) {
            ASSERT_EQ(scan.skills.size(), 1U) << c.name;
            EXPECT_EQ(scan.skills[0].name + "|" + scan.skills[0].description, c.expected) << c.name;
            EXPECT_EQ(scan.skills[0].path, dir.path() / c.name / "SKILL.md") << c.name;
        } else {
            EXPECT_TRUE(scan.skills.empty()) << c.name;
            const fs::path skill_md = dir.path() / c.name / "SKILL.md";
            // The skip reason is wrapped twice: first the skill's folder, then the error code with
            // the path of its SKILL.md.
            EXPECT_EQ(scan.warnings, std::vector<std::string>{"skipping skill at " + (dir.path() / c.name).string() +
                                                              ": E_WENDLOOP_SKILL_PARSE_ERROR: skill '" + skill_md.string() +
                                                              "': " + c.expected})
                << c.name;
        }
    }
}

TEST(SkillSource, ListsOnlySubfoldersWithASkillFile) {
    const ScratchDir dir;
    // A SKILL.md directly in the scanned folder does not count, and neither does one two levels
    // down, as under deep/inner.
    dir.write("SKILL.md", "---\nname: top\n---\n");
    dir.write("loose.md", "---\nname: loose\n---\n");
    dir.write("empty/README.md", "nothing");
    dir.write("deep/inner/SKILL.md", "---\nname: deep\n---\n");
    dir.write("good/SKILL.md", "---\nname: good\n---\n");
    // Here SKILL.md is itself a folder, so it is found but cannot be read, which accounts for the
    // one warning below.
    fs::create_directories(dir.path() / "unreadable" / "SKILL.md");
    fs::create_directory_symlink(dir.path() / "good", dir.path() / "linked");

    // The missing folder adds no warning and does not keep the next one from being scanned.
    const SkillScan scan = scan_skill_dirs({dir.path() / "missing", dir.path()});
    std::vector<std::string> names;
    for (const SkillEntry& skill : scan.skills) names.push_back(skill.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"good", "good"})) << "a linked folder counts as a folder";
    ASSERT_EQ(scan.warnings.size(), 1U);
    EXPECT_NE(scan.warnings[0].find("': failed to read: Is a directory"), std::string::npos) << scan.warnings[0];
}

TEST(SkillSource, GetsTheFirstSkillOfANameReadAgain) {
    const ScratchDir workspace;
    const ScratchDir extra;
    const std::string own = "---\nname: shared\ndescription: own\n---\nown body\n";
    workspace.write("shared/SKILL.md", own);
    extra.write("shared/SKILL.md", "---\nname: shared\ndescription: extra\n---\n");
    extra.write("gone/SKILL.md", "---\nname: gone\n---\n");
    const SkillDirSource source;
    // The workspace folder comes first in the list, and its skill therefore comes first in the
    // result.
    const std::vector<SkillEntry> skills = source.load({workspace.path(), extra.path()});
    // Skills of the same name are not merged: shared counts twice, plus gone.
    ASSERT_EQ(skills.size(), 3U);
    EXPECT_EQ(skills[0].description, "own");
    // The lookup takes the first match and returns the whole file, frontmatter included.
    EXPECT_EQ(source.get("shared", skills), own);

    // The entry stays in the loaded list, so get() still finds the name and fails only when it
    // reads the file. "Shared" fails earlier, because names are compared with case.
    fs::remove(extra.path() / "gone" / "SKILL.md");
    const std::vector<std::pair<std::string, std::string>> failures = {
        {"gone", "E_WENDLOOP_SKILL_PARSE_ERROR: skill 'gone': failed to read: No such file or directory"},
        {"Shared", "E_WENDLOOP_SKILL_PARSE_ERROR: skill 'Shared': skill not found"},
    };
    for (const auto& [name, message] : failures) {
        try {
            source.get(name, skills);
            ADD_FAILURE() << name;
        } catch (const errors::WendloopError& error) {
            EXPECT_EQ(error.kind(), errors::WendloopError::Kind::SkillParseError);
            EXPECT_EQ(error.what(), message);
        }
    }
}

}  // namespace
}  // namespace plumewise::agents::runtime::skills
