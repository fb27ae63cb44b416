// `project init` with a scripted console: which questions it asks and what the answers give.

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

// The options are left at their defaults, so all five questions are asked, and the scripted
// answers are used up in that order. Spaces count as blank: "   " for the skills directory gives
// .claude/skills, just as "" for the version gives 1.0.0.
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
    // The manifest is written into the folder the scratch project entered, not into its root.
    const std::string written = plumewise::testing::read_file(scratch.root() / "team/skill-project.toml");
    EXPECT_NE(written.find("version = \"1.0.0\""), std::string::npos) << written;
    EXPECT_NE(written.find("author = \"Ann\""), std::string::npos) << written;
    // A skipped optional answer leaves its key out altogether instead of writing an empty string.
    EXPECT_EQ(written.find("description"), std::string::npos) << written;
    EXPECT_NE(written.find("skills_directory = \".claude/skills\""), std::string::npos) << written;
}

}  // namespace
}  // namespace plumewise::cli::project
