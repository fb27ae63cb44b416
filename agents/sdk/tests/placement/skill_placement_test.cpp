/*
 * Checks that agent_skill_path writes a skill's text to SKILL.md below the given agent's folder in
 * the project and returns that path. The tests work on a real scratch directory and look at the
 * disk again afterwards, so the answer and its effect are both checked. Refusals and file system
 * errors arrive as a thrown SkillDeployError, which refusal_of catches so that its kind and
 * message can be compared.
 */
#include <gtest/gtest.h>

#include "../caught_error.hpp"
#include "plumewise/agents/sdk/catalog/agent_catalog.hpp"
#include "plumewise/agents/sdk/placement/skill_placement.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::agents::sdk::placement {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScratchDir;
using SkillKind = catalog::SkillDeployError::Kind;

const auto refusal_of = caught<catalog::SkillDeployError>;

TEST(SkillPlacement, WritesIntoTheAgentsProjectSkillsFolder) {
    ScratchDir root;
    const struct {
        std::string agent;
        std::string name;
        std::string file;
    } cases[] = {
        {"claude", "tidy", ".claude/skills/tidy/SKILL.md"},
        {"pi", "tidy", ".pi/skills/tidy/SKILL.md"},  // not pi's user-level .pi/agent/skills
        {"codex", "team/tidy", ".codex/skills/team/tidy/SKILL.md"},
    };
    // A name with a scope becomes two nested folders: codex with 'team/tidy' ends in
    // .codex/skills/team/tidy/SKILL.md.
    for (const auto& c : cases) {
        EXPECT_EQ(agent_skill_path(c.agent, root.path(), c.name, "# " + c.name), root.path() / c.file) << c.agent;
        EXPECT_EQ(read_file(root.path() / c.file), "# " + c.name);
    }
}

TEST(SkillPlacement, ASecondPlacementReplacesTheFolderWhole) {
    ScratchDir root;
    const fs::path file = agent_skill_path("cursor", root.path(), "tidy", "first");
    // No placement wrote this file, so it vanishes only if the second call clears the whole folder
    // instead of just overwriting SKILL.md.
    root.write(".cursor/skills/tidy/scripts/only-first.sh", "echo");
    EXPECT_EQ(agent_skill_path("cursor", root.path(), "tidy", "second"), file);
    EXPECT_EQ(read_file(file), "second");
    EXPECT_FALSE(fs::exists(file.parent_path() / "scripts"));

    // A link standing at the folder goes as a link; what it pointed at stays.
    const fs::path elsewhere = root.write("elsewhere/keep.txt", "kept").parent_path();
    // create_symlink fails on a path that exists, so the real folder has to go first.
    fs::remove_all(file.parent_path());
    fs::create_symlink(elsewhere, file.parent_path());
    agent_skill_path("cursor", root.path(), "tidy", "third");
    EXPECT_FALSE(fs::is_symlink(file.parent_path()));
    EXPECT_EQ(read_file(elsewhere / "keep.txt"), "kept");
}

TEST(SkillPlacement, RefusesUnknownAgentsAgentsWithoutSkillsAndUnsafeNames) {
    ScratchDir dir;
    // The root sits one level below the scratch folder, so a name that climbs out still lands
    // inside the scratch folder: from root/.claude/skills, '../../../x' leads to the folder x that
    // holds the sentinel.
    const fs::path root = dir.path() / "root";
    const fs::path sentinel = dir.write("x/keep.txt", "sentinel");
    dir.write("root/b/keep.txt", "inside the root, outside the skills folder");
    struct Case {
        std::string agent;
        std::string name;
        SkillKind kind;
        std::string message;
    };
    // bob with '../x' breaks two rules and is refused as Unsupported, so the agent is judged
    // before the name. The absolute path to x is listed because joining an absolute path with
    // operator/ drops everything to its left. An empty message means that only the kind is
    // compared.
    const std::vector<Case> cases{
        {"foo", "tidy", SkillKind::AgentNotFound, "Agent not found: foo"},
        {"Claude", "tidy", SkillKind::AgentNotFound, "Agent not found: Claude"},
        {"qwen", "tidy", SkillKind::Unsupported, "Agent 'qwen' does not support 'skill'"},
        {"copilot", "tidy", SkillKind::Unsupported, "Agent 'copilot' does not support 'skill'"},
        {"bob", "../x", SkillKind::Unsupported, "Agent 'bob' does not support 'skill'"},
        {"claude", "../x", SkillKind::InvalidSkillName, "Invalid skill name '../x': Skill ID must be 'name' or "
                                                   "'scope/name' using only alphanumeric, dash, or underscore characters"},
        {"claude", "../../../x", SkillKind::InvalidSkillName, ""},
        {"claude", "a/../../b", SkillKind::InvalidSkillName, ""},
        {"claude", (dir.path() / "x").string(), SkillKind::InvalidSkillName, ""},
        {"claude", "/abs", SkillKind::InvalidSkillName, ""},
        {"claude", "", SkillKind::InvalidSkillName, "Invalid skill name '': Skill ID cannot be empty"},
        {"claude", "a\\..\\..", SkillKind::InvalidSkillName, ""},
        {"claude", "a/b/c", SkillKind::InvalidSkillName, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.agent + " " + c.name);
        const auto refusal = refusal_of([&] { agent_skill_path(c.agent, root, c.name, "# x"); });
        EXPECT_EQ(refusal.kind, c.kind);
        if (!c.message.empty()) EXPECT_EQ(refusal.message, c.message);
    }
    EXPECT_EQ(read_file(sentinel), "sentinel");
    EXPECT_EQ(read_file(root / "b/keep.txt"), "inside the root, outside the skills folder");
    EXPECT_FALSE(fs::exists(root / ".claude")) << "nothing created";
}

TEST(SkillPlacement, AFilesystemFailureNamesTheSystemsError) {
    ScratchDir root;
    // With a plain file at .gemini/skills, the folder tidy cannot be made beneath it.
    root.write(".gemini/skills", "a file where the folder belongs");
    const auto refusal = refusal_of([&] { agent_skill_path("gemini", root.path(), "tidy", "# x"); });
    EXPECT_EQ(refusal.kind, SkillKind::Filesystem);
    EXPECT_TRUE(refusal.message.starts_with("Filesystem error: Not a directory")) << refusal.message;
}

}  // namespace
}  // namespace plumewise::agents::sdk::placement
