/*
 * Checks how a skill artifact holds its text and writes it into an agent's skill folder. The tests
 * cover the protected region added at construction, the replacement of an existing folder, and the
 * refusals, which must leave the disk as it was. Failures pass through materialize_error, which
 * turns the exception into text that can be compared. The last test covers the separate guard
 * against a run with zero checks.
 */
#include "plumewise/agents/skillopt/artifact/skill_artifact.hpp"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "plumewise/agents/skillopt/config/skillopt_error.hpp"
#include "plumewise/agents/skillopt/config/textgrad_error.hpp"
#include "plumewise/agents/skillopt/edits/edit.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::agents::skillopt::artifact {
namespace {

namespace fs = std::filesystem;
using plumewise::testing::ScratchDir;

// Returns the error's detail, without the code that what() puts in front, or "no error" when
// materialize succeeds. A wrong kind is recorded as a failure but the detail is still returned;
// other exception types escape to the test.
std::string materialize_error(const SkillArtifact& artifact, const fs::path& folder) {
    try {
        artifact.materialize(folder);
    } catch (const config::TextgradError& error) {
        EXPECT_EQ(error.kind(), config::TextgradError::Kind::MaterializeFailed);
        return error.detail();
    }
    return "no error";
}

TEST(SkillArtifact, EnsuresTheRegionOnceAndStoresSetTextsAsTheyAre) {
    const SkillArtifact plain("# Skill\n", "s", "claude");
    EXPECT_EQ(plain.text(), "# Skill\n" + std::string(edits::kProtectedBegin) + "\n\n" +
                                std::string(edits::kProtectedEnd));
    // The begin marker by itself, with no end marker, is enough for the constructor to leave the
    // text alone.
    const std::string marked = "a\n" + std::string(edits::kProtectedBegin) + "\nkeep\n";
    EXPECT_EQ(SkillArtifact(marked, "s", "claude").text(), marked);

    SkillArtifact artifact("x", "s", "claude");
    // set_text does not add the region: markers are put in at construction, and later texts are
    // stored unchanged.
    artifact.set_text("no markers");
    EXPECT_EQ(artifact.text(), "no markers");
    EXPECT_EQ(artifact.name(), "s");
}

TEST(SkillArtifact, MaterializeReplacesTheSkillFolderWithOneSkillFile) {
    const ScratchDir root;
    root.write(".claude/skills/s/old.txt", "old");
    root.write(".claude/skills/other/SKILL.md", "other");
    SkillArtifact artifact("first", "s", "claude");
    artifact.materialize(root.path());
    // The second call must overwrite the first one's SKILL.md as well as drop old.txt, so the
    // folder ends with exactly one entry. The neighbouring skill "other" must survive, which shows
    // that the replacement stops at the skill's own folder.
    artifact.set_text("second");
    artifact.materialize(root.path());

    const fs::path folder = root.path() / ".claude/skills/s";
    EXPECT_EQ(plumewise::testing::read_file(folder / "SKILL.md"), "second");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    EXPECT_TRUE(fs::exists(root.path() / ".claude/skills/other/SKILL.md"));
}

TEST(SkillArtifact, MaterializeRefusalsTouchNothing) {
    const struct {
        const char* agent;
        const char* name;
        const char* error;
    } cases[] = {
        {"foo", "s", "deploy_skill failed: Agent not found: foo"},
        {"copilot", "s", "deploy_skill failed: Agent 'copilot' does not support 'skill'"},
        {"claude", "../x", "deploy_skill failed: invalid skill name \"../x\""},
        {"claude", "a/b", "deploy_skill failed: invalid skill name \"a/b\""},
        {"claude", "", "deploy_skill failed: invalid skill name \"\""},
    };
    for (const auto& row : cases) {
        // The root sits one level below the scratch folder, leaving room beside it for a file that
        // a name with ".." or "/" must not reach. An empty root afterwards shows that the refusal
        // comes before any folder is created.
        const ScratchDir parent;
        const fs::path root = parent.path() / "root";
        fs::create_directories(root);
        parent.write("x/SKILL.md", "outside");
        EXPECT_EQ(materialize_error(SkillArtifact("t", row.name, row.agent), root), row.error) << row.name;
        EXPECT_TRUE(fs::is_empty(root)) << row.name;
        EXPECT_EQ(plumewise::testing::read_file(parent.path() / "x/SKILL.md"), "outside");
    }
}

TEST(SkillArtifact, AFileSystemFailureNamesTheError) {
    const ScratchDir root;
    // A plain file named .claude makes it impossible to create the skill folder below it. The
    // check stops at the prefix because the rest of the message depends on the system.
    root.write(".claude", "a file where the folder belongs");
    const std::string error = materialize_error(SkillArtifact("t", "s", "claude"), root.path());
    EXPECT_TRUE(error.starts_with("deploy_skill failed: Filesystem error: ")) << error;
}

TEST(EnsureChecksNonEmpty, RefusesARunWithoutChecks) {
    EXPECT_NO_THROW(ensure_checks_non_empty(1));
    try {
        ensure_checks_non_empty(0);
        // Without this line the test would pass when nothing is thrown.
        FAIL() << "accepted";
    } catch (const config::SkilloptError& error) {
        EXPECT_STREQ(error.what(),
                     "SKILLOPT_EMPTY_CHECKS: checks must be non-empty \u2014 with zero checks every case scores a "
                     "vacuous 1.0 and the gate can never accept, so training would be a no-op");
    }
}

}  // namespace
}  // namespace plumewise::agents::skillopt::artifact
