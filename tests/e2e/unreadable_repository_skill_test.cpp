// A repository with skill folders whose SKILL.md cannot be read, run like a user: the sound
// skills still install, a broken one fails only its own add and is named, `repo test` lists what
// its catalogue left out, and two folders giving one skill are both named.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "marketplace_repo.hpp"
#include "plumewise/testing/git_repos.hpp"
#include "plumewise_run.hpp"
#include "project_files.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;
using testing::ProgramResult;

// A colon and a space inside a plain scalar: the mistake found in real repositories.
std::string malformed_skill_md(const std::string& name) {
    return "---\nname: " + name + "\ndescription: Use when: the user asks for " + name + "\n---\n# " + name + "\n";
}

// Skills grouped by plugin as public skill repositories keep them, each with a script beside it.
std::map<std::string, std::string> plugin_tree(int sound, int broken) {
    std::map<std::string, std::string> files;
    for (int i = 0; i < sound; ++i) {
        const std::string name = "tool-" + std::to_string(i);
        // Skills are dealt out to three teams in turn, so tool-7 lands in team-1 (7 % 3). The
        // marketplace file in the last test spells out such paths and must agree with this rule.
        const std::string folder = "plugins/team-" + std::to_string(i % 3) + "/skills/" + name;
        files[folder + "/SKILL.md"] = skill_md(name);
        files[folder + "/scripts/run.sh"] = "echo " + name + "\n";
    }
    for (int i = 0; i < broken; ++i) {
        // One letter per draft: 12 of them run from draft-a to draft-l, and more than 26 would
        // leave the alphabet.
        const std::string name = "draft-" + std::string(1, static_cast<char>('a' + i));
        files["plugins/drafts/skills/" + name + "/SKILL.md"] = malformed_skill_md(name);
    }
    return files;
}

// Holds a project with a readable manifest and, beside it, a tree that serves as the repository.
// The runs of one test share the home, so a repository added by the first is known to the later
// ones.
class UnreadableRepositorySkill : public ::testing::Test {
protected:
    UnreadableRepositorySkill() { write_text(project() / "skill-project.toml", kProjectManifest); }

    fs::path project() const { return home_.home() / "proj"; }
    fs::path tree() const { return home_.home() / "tree"; }
    // Paths are relative to the tree, as plugin_tree returns them.
    void write_tree(const std::map<std::string, std::string>& files) const {
        for (const auto& [path, text] : files) write_text(tree() / path, text);
    }
    ProgramResult run(const std::vector<std::string>& args) const { return run_plumewise(home_, args, project()); }

    testing::ScratchHome home_;
};

TEST_F(UnreadableRepositorySkill, ALocalRepositoryInstallsItsSoundSkillsAndNamesTheBrokenOnes) {
    // Twelve broken folders are two more than `repo test` lists one by one, which brings out its
    // closing "and 2 more" line.
    write_tree(plugin_tree(14, 12));
    ASSERT_EQ(run({"repo", "add", "loc", tree().string(), "--repo-type", "local"}).exit_code, 0);

    const ProgramResult tested = run({"repo", "test", "loc"});
    // Broken folders are warnings: the repository still counts as valid, and the 14 skills found
    // are the sound ones alone.
    EXPECT_EQ(tested.exit_code, 0) << tested.err;
    std::string expected = "[INFO] Testing repository: loc...\n[OK] Connectivity: repository 'loc' is reachable\n"
                           "[OK] Catalog: valid (14 skills found)\n";
    // Letters a to j, the ten that are listed; k and l are only counted.
    for (char letter = 'a'; letter < 'a' + 10; ++letter) {
        expected += std::string("[WARNING] Left out plugins/drafts/skills/draft-") + letter +
                    ": Failed to parse YAML frontmatter: mapping values are not allowed in this context at line 2 "
                    "column 22\n";
    }
    expected += "[WARNING] … and 2 more\n[INFO] Acquisition: supported from catalog paths\n";
    EXPECT_EQ(tested.out, expected);

    // What one add must give. The error text is compared only when a failure is expected, so a
    // successful add may print there.
    struct Row {
        std::string skill;
        int exit_code;
        std::string err;
    };
    // The two drafts fail on different paths: without a version the error names the skill and
    // repository, with one it comes from the package download. Draft-l is the twelfth, left out of
    // the list above, yet its own add still names its file.
    const std::vector<Row> rows = {
        {"tool-7", 0, ""},
        {"tool-0", 0, ""},
        {"draft-c", 2,
         "Error: Configuration error: skill 'draft-c' of repository 'loc': cannot read "
         "plugins/drafts/skills/draft-c/SKILL.md: Failed to parse YAML frontmatter: mapping values are not allowed in "
         "this context at line 2 column 22\n"},
        {"draft-l@1.0.0", 2,
         "Error: Configuration error: Failed to download package: Client error: cannot read "
         "plugins/drafts/skills/draft-l/SKILL.md: Failed to parse YAML frontmatter: mapping values are not allowed in "
         "this context at line 2 column 22\n"},
    };
    for (const Row& row : rows) {
        const ProgramResult added = run({"skill", "add", row.skill, "--repository", "loc"});
        EXPECT_EQ(added.exit_code, row.exit_code) << row.skill << ": " << added.err;
        if (row.exit_code != 0) EXPECT_EQ(added.err, row.err) << row.skill;
    }
    // The script shows that the files beside SKILL.md are installed too, not just the skill text.
    EXPECT_EQ(testing::read_file(project() / "skills/tool-7/scripts/run.sh"), "echo tool-7\n");
    EXPECT_TRUE(fs::exists(project() / "skills/tool-0/SKILL.md"));
    // A refused add must leave no folder behind in the project.
    EXPECT_FALSE(fs::exists(project() / "skills/draft-c"));
}

TEST_F(UnreadableRepositorySkill, TwoFoldersGivingOneSkillAreBothNamed) {
    // Two plugins hold a skill of the same name, so the name does not say which folder is meant.
    // The add is refused, and its message lists both folders in path order, dev before ops.
    write_tree({{"plugins/ops/skills/workflow-orchestrator/SKILL.md", skill_md("workflow-orchestrator")},
                {"plugins/dev/skills/workflow-orchestrator/SKILL.md", skill_md("workflow-orchestrator")},
                {"plugins/dev/skills/linter/SKILL.md", skill_md("linter")}});
    ASSERT_EQ(run({"repo", "add", "loc", tree().string(), "--repo-type", "local"}).exit_code, 0);
    const ProgramResult added = run({"skill", "add", "workflow-orchestrator", "--repository", "loc"});
    EXPECT_EQ(added.exit_code, 2);
    EXPECT_EQ(added.err,
              "Error: Configuration error: Failed to download package: Client error: repository contains multiple "
              "source folders for 'workflow-orchestrator@1.0.0': plugins/dev/skills/workflow-orchestrator, "
              "plugins/ops/skills/workflow-orchestrator\n");
    // The clash blocks only the skill it concerns; another one from the same repository still
    // installs.
    EXPECT_EQ(run({"skill", "add", "linter", "--repository", "loc"}).exit_code, 0);
}

// The catalogue lists the sound skills; a draft folder beside them is no longer read for them.
TEST_F(UnreadableRepositorySkill, AGitMarketplaceSkillInstallsBesideABrokenDraftFolder) {
    // Declared before the daemon that serves them, so they are destroyed after it.
    testing::GitRepos repos;
    testing::GitDaemon daemon(repos);
    // Gives tool-0 to tool-2, one in each team, and draft-a. The marketplace file names only the
    // first two, so neither tool-2 nor the broken draft is part of the catalogue.
    std::map<std::string, std::string> files = plugin_tree(3, 1);
    files["marketplace.json"] =
        R"({"name": "m", "plugins": [{"name": "team", "skills": ["plugins/team-0/skills/tool-0", "plugins/team-1/skills/tool-1"]}]})";
    repos.create("market").commit(files);
    ASSERT_EQ(run({"repo", "add", "market", daemon.url("market"), "--repo-type", "git-marketplace"}).exit_code, 0);
    const ProgramResult added = run({"skill", "add", "tool-1", "--repository", "market"});
    EXPECT_EQ(added.exit_code, 0) << added.err;
    EXPECT_EQ(testing::read_file(project() / "skills/tool-1/scripts/run.sh"), "echo tool-1\n");
}

}  // namespace
}  // namespace plumewise::e2e
