#include <gtest/gtest.h>

#include <fstream>

#include "plumewise_run.hpp"
#include "project_files.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;

// Lists of nine aliases of the list before: a few hundred bytes that expand to 9^8 lists.
std::string billion_laughs() {
    std::string text = "a: &a [\"lol\"]\n";
    for (char level = 'b'; level <= 'i'; ++level) {
        text += std::string(1, level) + ": &" + level + " [";
        for (int i = 0; i < 9; ++i) text += std::string(i ? ", " : "") + "*" + static_cast<char>(level - 1);
        text += "]\n";
    }
    return text;
}

// A flow list of `count` numbers: a few bytes a node.
std::string many_numbers(int count) {
    std::string text = "numbers: [0";
    for (int i = 1; i < count; ++i) text += "," + std::to_string(i % 10);
    return text + "]";
}

// `cli doctor` in the project, within a time limit and a memory cap that a runaway reader would hit.
testing::ProgramResult capped_doctor(const testing::ScratchHome& home, const fs::path& root) {
    return testing::run_program({.argv = {plumewise_binary(), "cli", "doctor"},
                                 .env = home.environment(),
                                 .cwd = root,
                                 .time_limit = std::chrono::seconds(30),
                                 .memory_limit_mb = 2048});
}

// Frontmatter that once crashed the program, used memory without bound or never returned: each
// skill is now reported as unreadable, quickly and within a small memory cap.
TEST(HostileSkillFiles, DoctorReportsHostileFrontmatterAsUnreadable) {
    const testing::ScratchHome home;
    const fs::path root = home.home() / "project";
    fs::create_directories(root / "skills");
    std::ofstream(root / "skill-project.toml") << kProjectManifest;
    struct Case {
        std::string skill;
        std::string frontmatter;
        std::string reason;
    };
    const Case cases[] = {
        {"loop", "loop: &a [*a]", "alias *a refers to a node that contains it"},
        {"laughs", billion_laughs(), "aliases expand the document to more than 4096 nodes"},
        {"comma", ",", "while parsing a block node at line 1 column 1: did not find expected node content at line 1 column 1"},
        {"deep", std::string(100'000, '['), "collections nested deeper than 64 levels"},
        {"numbers", many_numbers(400'000), "the document holds more than 100000 nodes"},
    };
    for (const Case& c : cases) {
        fs::create_directories(root / "skills" / c.skill);
        std::ofstream(root / "skills" / c.skill / "SKILL.md") << "---\n" << c.frontmatter << "\n---\n# Body\n";
    }
    fs::create_directories(root / "skills/fine");
    std::ofstream(root / "skills/fine/SKILL.md") << "---\nname: fine\ndescription: d\n---\n";

    const auto result = capped_doctor(home, root);

    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.out.find("[PASS] skills_dir: Skills directory found"), std::string::npos) << result.out;
    for (const Case& c : cases) {
        const std::string warning = "[WARNING] Skipping invalid skill at " + (root / "skills" / c.skill / "SKILL.md").string() +
                                    ": Failed to parse YAML frontmatter: ";
        const std::size_t at = result.err.find(warning);
        ASSERT_NE(at, std::string::npos) << c.skill << "\n" << result.err;
        EXPECT_EQ(result.err.compare(at + warning.size(), c.reason.size(), c.reason), 0) << result.err;
    }
    EXPECT_EQ(result.err.find("skills/fine"), std::string::npos) << result.err;
}

// Adding such a skill is refused with the reader's reason; nothing of the project changes.
TEST(HostileSkillFiles, SkillAddRefusesHostileFrontmatter) {
    const testing::ScratchHome home;
    const fs::path root = home.home() / "project";
    fs::create_directories(root / "skills");
    std::ofstream(root / "skill-project.toml") << kProjectManifest;
    const std::pair<std::string, std::string> cases[] = {
        {"loop: &a [*a]", "alias *a refers to a node that contains it"},
        {billion_laughs(), "aliases expand the document to more than 4096 nodes"},
        {many_numbers(400'000), "the document holds more than 100000 nodes"},
    };
    for (const auto& [frontmatter, reason] : cases) {
        const fs::path source = home.home() / "incoming";
        fs::remove_all(source);
        fs::create_directories(source);
        std::ofstream(source / "SKILL.md") << "---\n" << frontmatter << "\n---\n# Body\n";

        const auto result = testing::run_program({.argv = {plumewise_binary(), "skill", "add", source.string()},
                                                  .env = home.environment(),
                                                  .cwd = root,
                                                  .time_limit = std::chrono::seconds(30),
                                                  .memory_limit_mb = 2048});

        ASSERT_FALSE(result.timed_out);
        EXPECT_EQ(result.exit_code, 1) << result.err;
        EXPECT_NE(result.err.find("Failed to parse SKILL.md: " + reason), std::string::npos) << result.err;
        EXPECT_TRUE(fs::is_empty(root / "skills"));
        EXPECT_FALSE(fs::exists(root / "skills.lock"));
    }
}

// A skill file larger than any skill file should be is not read whole.
TEST(HostileSkillFiles, DoctorRefusesAnOversizedSkillFile) {
    const testing::ScratchHome home;
    const fs::path root = home.home() / "project";
    const fs::path huge = root / "skills/huge/SKILL.md";
    fs::create_directories(huge.parent_path());
    std::ofstream(root / "skill-project.toml") << kProjectManifest;
    std::ofstream(huge) << "---\n";
    fs::resize_file(huge, 10 * 1024 * 1024 + 1);

    const auto result = capped_doctor(home, root);

    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.err.find("[WARNING] Skipping invalid skill at " + huge.string() +
                              ": Failed to read SKILL.md: refusing to read " + huge.string() +
                              ": larger than 10485760 bytes"),
              std::string::npos)
        << result.err;
}

}  // namespace
}  // namespace plumewise::e2e
