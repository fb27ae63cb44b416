/*
 * Prepares a private copy of a skill and its fixtures for one agent, then compares the copy with
 * the project it came from and with later edits. Preparation returns one of three outcomes: a
 * workspace, a degraded run with a reason, or a failure with a message. The workspace owns its
 * scratch folder and removes it when destroyed, so the tests keep the outcome alive while they use
 * its paths. It also holds the fingerprints of the seeded files, which the diff takes as its
 * starting point.
 */
#include "plumewise/agents/evals/isolation/isolated_workspace.hpp"

#include <fcntl.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plumewise/foundation/files/stat_signature.hpp"
#include "plumewise/testing/program_run.hpp"
#include "plumewise/testing/scratch_dir.hpp"
#include "plumewise/testing/tree_snapshot.hpp"

namespace plumewise::agents::evals::isolation {
namespace {

namespace fs = std::filesystem;

// GoogleTest builds a new fixture object for each test, so files and links that one test adds to
// the project are not seen by the next.
class IsolatedWorkspaceTest : public ::testing::Test {
protected:
    IsolatedWorkspaceTest() {
        project_.write("SKILL.md", "# deploy\n");
        project_.write("refs/a.md", "reference\n");
        project_.write("fixtures/case1/input.txt", "data\n");
    }
    SkillUnderTest folder_skill() const { return {.name = "deploy", .source = SkillFolder{project_.path()}}; }
    testing::ScratchDir project_;
};

TEST_F(IsolatedWorkspaceTest, DeploysTheSkillAndFixturesInAPrivateScratchFolder) {
    const auto before = testing::tree_snapshot(project_.path());
    // Declared outside the block so that the path outlives the workspace and its removal can be
    // checked afterwards.
    fs::path scratch;
    {
        PreparedIsolation prepared =
            prepare_isolated_workspace("claude", project_.path(), folder_skill(), fs::path("fixtures/case1"));
        ASSERT_TRUE(std::holds_alternative<IsolatedWorkspace>(prepared));
        // Refers into the variant, so it is valid only as long as prepared is.
        const IsolatedWorkspace& workspace = std::get<IsolatedWorkspace>(prepared);
        scratch = workspace.scratch();
        EXPECT_FALSE(scratch.string().starts_with(project_.path().string()));
        // The mask leaves the read, write and execute bits, which must be exactly 0700: nobody but
        // the owner may enter the folder.
        EXPECT_EQ(fs::status(scratch).permissions() & fs::perms::all, fs::perms::owner_all);
        EXPECT_EQ(workspace.skill_folder(), scratch / ".claude/skills/deploy");
        EXPECT_EQ(testing::read_file(workspace.skill_folder() / "SKILL.md"), "# deploy\n");
        EXPECT_EQ(testing::read_file(workspace.skill_folder() / "refs/a.md"), "reference\n");
        EXPECT_EQ(workspace.work_dir(), scratch / "fixtures/case1");
        EXPECT_EQ(testing::read_file(workspace.work_dir() / "input.txt"), "data\n");
        EXPECT_TRUE(workspace.seeded().contains("fixtures/case1/input.txt"));
        const sdk::runner::SkillIsolation environment = isolation_environment(workspace, folder_skill(), std::nullopt);
        EXPECT_EQ(environment.skill_path, workspace.skill_folder());
        EXPECT_EQ(environment.skill_name, "deploy");
    }
    EXPECT_FALSE(fs::exists(scratch)) << "dropped with its trial";
    EXPECT_EQ(testing::tree_snapshot(project_.path()), before);
}

TEST_F(IsolatedWorkspaceTest, AMissingFixtureFolderGivesAnEmptyWorkFolder) {
    // The skill comes as text here and not as a folder, and the text becomes the SKILL.md of the
    // copy. The skills path depends on the agent: .tarnex here, .claude in the test above.
    PreparedIsolation prepared = prepare_isolated_workspace(
        "tarnex", project_.path(), {.name = "deploy", .source = SkillDocument{"# doc\n"}}, fs::path("fixtures/none"));
    const IsolatedWorkspace& workspace = std::get<IsolatedWorkspace>(prepared);
    EXPECT_EQ(workspace.skill_folder(), workspace.scratch() / ".tarnex/skills/deploy");
    EXPECT_EQ(testing::read_file(workspace.skill_folder() / "SKILL.md"), "# doc\n");
    EXPECT_TRUE(fs::is_directory(workspace.work_dir()));
    EXPECT_TRUE(fs::is_empty(workspace.work_dir()));
}

TEST_F(IsolatedWorkspaceTest, SeedsWhatTheCopiesHoldAndKeepsTheirPermissions) {
    project_.write("fixtures/kinds/empty.txt", "");
    // The length is given because a string built from the literal alone would end at the zero byte
    // and hold just "a".
    project_.write("fixtures/kinds/nul.bin", std::string("a\0b", 3));
    // A lone 0xE9 byte followed by a newline is not valid UTF-8.
    project_.write("fixtures/kinds/latin1.txt", "caf\xe9\n");
    // Ten bytes over the limit, so the file falls on the far side of kTextFingerprintLimit.
    project_.write("fixtures/kinds/large.txt", std::string(kTextFingerprintLimit + 10, 'x'));
    const fs::path script = project_.write("fixtures/kinds/run.sh", "#!/bin/sh\n");
    // This is mode 0741, which a new file would not get by default, so equal permissions on the
    // copy mean they were carried over.
    fs::permissions(script, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_exec);
    PreparedIsolation prepared = prepare_isolated_workspace("claude", project_.path(), folder_skill(), fs::path("fixtures/kinds"));
    const IsolatedWorkspace& workspace = std::get<IsolatedWorkspace>(prepared);
    EXPECT_EQ(fs::status(workspace.work_dir() / "run.sh").permissions(), fs::status(script).permissions());
    // Fingerprints the copies again from disk. Equal values show that the seeded record describes
    // what the copies hold, so an untouched workspace gives an empty diff.
    const SeededWorkspace read_again = fingerprint_workspace(workspace.scratch());
    ASSERT_EQ(workspace.seeded().size(), read_again.size());
    for (const auto& [path, file] : workspace.seeded()) EXPECT_EQ(file.fingerprint, read_again.at(path).fingerprint) << path;
    EXPECT_EQ(diff_workspace(workspace.seeded(), workspace.scratch()), "");
}

// Both writes keep the file's size; the first puts its modification time back as `touch -d`
// does, the second lands right after the snapshot, likely within the clock tick of its copy.
TEST_F(IsolatedWorkspaceTest, TheDiffSeesEditsThatKeepSizeAndModificationTime) {
    project_.write("fixtures/case1/touched.txt", "seeded\n");
    PreparedIsolation prepared =
        prepare_isolated_workspace("claude", project_.path(), folder_skill(), fs::path("fixtures/case1"));
    const IsolatedWorkspace& workspace = std::get<IsolatedWorkspace>(prepared);
    const fs::path input = workspace.work_dir() / "input.txt";
    const fs::path touched = workspace.work_dir() / "touched.txt";
    // The temporary stream is closed at the end of the statement, so the bytes are written out
    // before the next step. Old and new text are both 5 bytes long.
    std::ofstream(input, std::ios::trunc) << "DATA\n";
    // Must be read before the edit below, which changes the modification time that is to be put
    // back.
    const foundation::files::StatSignature before = foundation::files::stat_signature_at(AT_FDCWD, touched.c_str()).value();
    std::ofstream(touched, std::ios::trunc) << "edited\n";
    // Adding 1,000,000,000 and dropping the first digit keeps the leading zeros of the fraction:
    // 5,000,000 ns becomes "1005000000" and then "005000000". Without the padding it would read as
    // .5 seconds.
    const std::string stamp = "@" + std::to_string(before.mtime_ns / 1'000'000'000) + "." +
                              std::to_string(1'000'000'000 + before.mtime_ns % 1'000'000'000).substr(1);
    ASSERT_EQ(testing::run_program({.argv = {"touch", "-m", "-d", stamp, touched.string()}}).exit_code, 0);
    // Confirms that the time really was put back to the nanosecond. Otherwise the diff could find
    // the edit by its time, and the test would prove nothing.
    ASSERT_EQ(foundation::files::stat_signature_at(AT_FDCWD, touched.c_str()).value().mtime_ns, before.mtime_ns);
    EXPECT_EQ(diff_workspace(workspace.seeded(), workspace.scratch()),
              "--- a/fixtures/case1/input.txt\n+++ b/fixtures/case1/input.txt\n@@ -1 +1 @@\n-data\n+DATA\n"
              "--- a/fixtures/case1/touched.txt\n+++ b/fixtures/case1/touched.txt\n@@ -1 +1 @@\n-seeded\n+edited\n");
}

TEST_F(IsolatedWorkspaceTest, DegradesOrFailsWithItsTexts) {
    // Takes the outcome by value, so a workspace that was prepared is removed again as soon as its
    // text has been read.
    const auto message_of = [](PreparedIsolation prepared) -> std::string {
        if (auto* failed = std::get_if<IsolationFailed>(&prepared)) return failed->message;
        if (auto* degraded = std::get_if<IsolationDegraded>(&prepared)) return "degraded: " + degraded->reason;
        return "isolated";
    };
    // An agent without a usable skills path only degrades the run, whereas a skill that cannot be
    // read or copied, as below, is a failure.
    EXPECT_EQ(message_of(prepare_isolated_workspace("nobody", project_.path(), folder_skill(), std::nullopt)),
              "degraded: agent 'nobody' is not in the deploy catalog; running with the inherited environment instead");
    EXPECT_EQ(message_of(prepare_isolated_workspace("opencode", project_.path(), folder_skill(), std::nullopt)),
              "degraded: agent 'opencode' has no skills path in the deploy catalog; running with the inherited "
              "environment instead");
    const testing::ScratchDir empty;
    EXPECT_EQ(message_of(prepare_isolated_workspace("claude", empty.path(), {.name = "deploy", .source = SkillFolder{empty.path()}},
                                                    std::nullopt)),
              "EVAL_ISOLATION_SOURCE_UNREADABLE: cannot read " + (empty.path() / "SKILL.md").string() +
                  ": No such file or directory");
    // The project folder is itself the skill's source, so this link to a directory lies among the
    // files to copy and makes the copy fail. Only the start of the message and the link's name are
    // checked.
    fs::create_directory_symlink(project_.path() / "refs", project_.path() / "linked-refs");
    const std::string copy_failure =
        message_of(prepare_isolated_workspace("claude", project_.path(), folder_skill(), std::nullopt));
    EXPECT_TRUE(copy_failure.starts_with("EVAL_ISOLATION_WORKSPACE: cannot copy skill files: ")) << copy_failure;
    EXPECT_NE(copy_failure.find("linked-refs"), std::string::npos) << copy_failure;
    EXPECT_EQ(degrade_warning("opencode", "why"), "warning: skill isolation degraded to inherit on agent 'opencode': why");
}

}  // namespace
}  // namespace plumewise::agents::evals::isolation
