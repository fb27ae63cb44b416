// Recovery markers that an interrupted change left, met by the next command as a user types it:
// markers naming no backups are cleared with one notice, backups nobody can read keep the project
// refused.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "plumewise_run.hpp"
#include "project_state_checks.hpp"
#include "skill_md_text.hpp"

namespace plumewise::e2e {
namespace {

using testing::ProgramResult;

// Plants recovery markers in a scratch project, runs one `skill add` and checks whether the add
// goes through or is refused. The constructor prepares the manifest and the source of alpha;
// leave_markers then writes the markers, and add_alpha runs the command that meets them. What the
// marker's recovery line points to decides the outcome: nothing, a missing folder or an empty one
// lets the add proceed, while a folder that still holds a file stops it.
class InterruptedChangeTest : public ::testing::Test {
protected:
    InterruptedChangeTest() {
        write("proj/skill-project.toml", "[tool.plumewise]\nskills_directory = \"skills\"\n\n[dependencies]\n");
        write("proj/src/alpha/SKILL.md", skill_md("alpha"));
        fs::create_directories(skills_folder(project()));
    }

    fs::path project() const { return home_.home() / "proj"; }
    fs::path marker() const { return project() / ".plumewise" / "recovery-required"; }
    void write(const fs::path& relative, const std::string& text) const {
        const fs::path path = home_.home() / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    /// Both markers, as the lease of an interrupted "remove skills" wrote them, with `recovery`.
    void leave_markers(const std::string& recovery) const {
        // `recovery` is appended as it is, so it must be empty or a whole line with its own line
        // break. Both markers get the same text.
        std::string text = "operation = remove skills\nproject = " + project().string() +
                           "\ndestination = " + skills_folder(project()).string() + "\n" + recovery;
        write("proj/.plumewise/recovery-required", text);
        write("proj/skills/.plumewise-recovery-required", text);
    }
    ProgramResult add_alpha() const { return run_plumewise(home_, {"skill", "add", "./src/alpha", "--no-reindex"}, project()); }

    testing::ScratchHome home_;
};

TEST_F(InterruptedChangeTest, MarkersThatNameNoBackupsAreClearedWithOneNotice) {
    const fs::path recovery = project() / ".plumewise" / "recovery";
    const struct {
        const char* name;
        std::string recovery_line;
        bool empty_folder;
    } cases[] = {
        {"no recovery line", "", false},
        {"a missing folder", "recovery = " + (recovery / ".tmpGONE00").string() + "\n", false},
        {"an empty folder", "recovery = " + (recovery / ".tmpEMPTY0").string() + "\n", true},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        // The fixture is built once for the whole test, not for each case. Removing the installed
        // alpha and rewriting the manifest undoes the previous round's add, so each round has a
        // skill to install.
        fs::remove_all(skills_folder(project()) / "alpha");
        write("proj/skill-project.toml", "[tool.plumewise]\nskills_directory = \"skills\"\n\n[dependencies]\n");
        if (each.empty_folder) fs::create_directories(recovery / ".tmpEMPTY0");
        leave_markers(each.recovery_line);

        const ProgramResult added = add_alpha();

        EXPECT_EQ(added.exit_code, 0) << added.err;
        const std::string notice = "Cleared the marker of an interrupted change (remove skills) that held no backups: " +
                                   marker().string() + "\n";
        EXPECT_NE(added.err.find(notice), std::string::npos) << added.err;
        // The first and last positions are equal only if the phrase occurs once; two notices would
        // give two different positions.
        EXPECT_EQ(added.err.find("Cleared the marker"), added.err.rfind("Cleared the marker")) << "one notice only";
        EXPECT_TRUE(skill_records(project(), "alpha").all());
        EXPECT_EQ(recovery_markers(project()), std::vector<fs::path>{});
        // The parent folder must go as well, not just the empty one the marker named.
        EXPECT_FALSE(fs::exists(recovery));
    }
}

TEST_F(InterruptedChangeTest, BackupsThatSayNothingOfWhatTheyAreKeepTheProjectRefused) {
    // This file is what sets the case apart from the empty folder above: there is content that
    // could be lost.
    write("proj/.plumewise/recovery/.tmpOLDONE/2.file", "a backup of an older layout");
    leave_markers("recovery = " + (project() / ".plumewise/recovery/.tmpOLDONE").string() + "\n");

    const ProgramResult added = add_alpha();

    EXPECT_NE(added.exit_code, 0);
    EXPECT_NE(added.err.find("A previous Plumewise mutation was interrupted; inspect '" + marker().string() +
                             "' before changing managed state"),
              std::string::npos)
        << added.err;
    // A refusal must leave things as they were: nothing placed, both markers kept for the next
    // command, and the backup file untouched.
    EXPECT_FALSE(skill_records(project(), "alpha").placed);
    EXPECT_EQ(recovery_markers(project()).size(), 2u);
    EXPECT_TRUE(fs::exists(project() / ".plumewise/recovery/.tmpOLDONE/2.file"));
}

}  // namespace
}  // namespace plumewise::e2e
