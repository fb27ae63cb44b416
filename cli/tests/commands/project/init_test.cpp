// `project init` with a scripted console: which questions it asks and what the answers give, and
// the frontmatter line scanner that finds versions YAML does not read as text.

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "../../project_scratch.hpp"
#include "../../scripted_console.hpp"
#include "commands/project/init.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::cli::project {
namespace {

using testing::ScriptedConsole;

TEST(ProjectInitTest, TheScannerTakesTheFirstVersionLineWithAValue) {
    struct Case {
        const char* text;
        std::optional<std::string> version;
    };
    const std::vector<Case> cases = {
        {"---\nname: a\nversion: 2.0\n---\n", "2.0"},
        {"---\r\nversion: \"1.2\"\r\n---\r\n", "1.2"},
        {"---\nversion: '3'\n", "3"},
        {"---\nversion:\n  version: 4.1:x\n---\n", "4.1"},
        {"---\nname: a\n--- \nversion: 9\n", std::nullopt},
        {"name: a\nversion: 1.0.0\n", std::nullopt},
    };
    for (const Case& example : cases) {
        SCOPED_TRACE(example.text);
        EXPECT_EQ(scan_frontmatter_version(example.text), example.version);
    }
}

TEST(ProjectInitTest, BlankAnswersTakeTheDefaultOrNothing) {
    const testing::ProjectScratch scratch;
    scratch.enter("team");
    ScriptedConsole console({"", "  ", "Ann", "", "   "});
    project_init_command(ProjectInitOptions{}, console);
    EXPECT_EQ(console.asked, (std::vector<std::string>{"Enter version (or press Enter for 1.0.0): ",
                                                       "Description (optional, press Enter to skip): ",
                                                       "Author (optional, press Enter to skip): ",
                                                       "Download URL (optional, press Enter to skip): ",
                                                       "Skills directory (default: .claude/skills): "}));
    const std::string written = plumewise::testing::read_file(scratch.root() / "team/skill-project.toml");
    EXPECT_NE(written.find("version = \"1.0.0\""), std::string::npos) << written;
    EXPECT_NE(written.find("author = \"Ann\""), std::string::npos) << written;
    EXPECT_EQ(written.find("description"), std::string::npos) << written;
    EXPECT_NE(written.find("skills_directory = \".claude/skills\""), std::string::npos) << written;
}

}  // namespace
}  // namespace plumewise::cli::project
