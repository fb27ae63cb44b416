// `project init` run like a user: in scratch folders, with standard input from a file and on a
// real pseudo-terminal where it asks its questions.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "plumewise/testing/pty_run.hpp"
#include "plumewise_run.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;
using testing::ProgramResult;

const std::string kProjectBlock =
    "\n# Additional configuration options for [tool.plumewise]:\n#\n# [tool.plumewise.embedding]\n"
    "# openai_base_url = \"https://api.openai.com/v1\"\n# embedding_model = \"text-embedding-3-small\"\n#\n"
    "# [tool.plumewise.manifests]\n# platform = \"../platform-team/skill-project.toml\"\n#\n"
    "# [[tool.plumewise.repositories]]\n# name = \"default\"\n# type = \"http-registry\"\n"
    "# index_url = \"https://registry.example.com/index\"  # a base URL: a skill's versions are read from "
    "<index_url>/<id>\n# priority = 0\n";

class ProjectInitTest : public ::testing::Test {
protected:
    fs::path folder(const std::string& name) const {
        const fs::path path = home_.home() / name;
        fs::create_directories(path);
        return path;
    }
    // Puts the subcommand in front of `args`, so {"--yes"} runs as `project init --yes`;
    // run_plumewise then adds the program's path before that.
    ProgramResult init(const fs::path& cwd, std::vector<std::string> args = {}) const {
        args.insert(args.begin(), {"project", "init"});
        return run_plumewise(home_, args, cwd);
    }
    static std::string manifest(const fs::path& cwd) { return testing::read_file(cwd / "skill-project.toml"); }

    testing::ScratchHome home_;
};

TEST_F(ProjectInitTest, WithInputFromAFileItUsesTheDefaultsAndRefusesASecondRun) {
    const fs::path project = folder("my-app");
    const ProgramResult first = init(project);
    ASSERT_EQ(first.exit_code, 0) << first.err;
    EXPECT_EQ(first.err, "[INFO] Non-interactive input detected; using defaults (equivalent to --yes)\n");
    EXPECT_EQ(first.out,
              "plumewise project initialization\n\n[OK] Created skill-project.toml with version: 1.0.0\n\n"
              "[INFO] Skills directory: .claude/skills\n\n[INFO] This file configures your project's skill "
              "dependencies.\n   Add skills with: plumewise skill add <source>\n");
    const std::string written = manifest(project);
    EXPECT_NE(written.find("id = \"my-app\""), std::string::npos) << written;
    EXPECT_NE(written.find("version = \"1.0.0\""), std::string::npos) << written;
    EXPECT_NE(written.find("skills_directory = \".claude/skills\""), std::string::npos) << written;
    // The checks above accept their lines anywhere in the file, but this one ties the commented
    // block to the very end: a single character written after it fails the test.
    EXPECT_TRUE(written.ends_with(kProjectBlock)) << written;

    // The same folder again, now holding a manifest. Comparing with `written` afterwards shows
    // that the refusal comes before anything is overwritten.
    const ProgramResult second = init(project);
    EXPECT_EQ(second.err, "Error: Configuration error: skill-project.toml already exists. Use --force to overwrite.\n");
    EXPECT_EQ(second.exit_code, 2);
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(manifest(project), written);
}

TEST_F(ProjectInitTest, VersionsAndIdentifiersFollowTheirRules) {
    // "1.2" lacks the patch number. The message is matched at the end of standard error because
    // this run has no --yes, so the notice about non-interactive input may stand before it; the
    // --yes run below can be matched from the start.
    const ProgramResult short_version = init(folder("a"), {"--set-version", "1.2"});
    EXPECT_TRUE(short_version.err.ends_with(
        "Error: Invalid semantic version: 1.2: Invalid semantic version format: 1.2. Expected MAJOR.MINOR.PATCH\n"))
        << short_version.err;
    EXPECT_EQ(short_version.exit_code, 1);
    EXPECT_FALSE(fs::exists(home_.home() / "a/skill-project.toml"));

    const ProgramResult blank_name = init(folder("my app"), {"--yes"});
    EXPECT_TRUE(blank_name.err.starts_with("Error: Invalid identifier: Skill ID 'my app': ")) << blank_name.err;
    EXPECT_FALSE(fs::exists(home_.home() / "my app/skill-project.toml"));

    const fs::path skill = folder("skill-dir");
    // A SKILL.md makes this a skill's own manifest. The identifier comes from its `name`, not from
    // the folder "skill-dir", and its two-part version 2.0 is taken as it stands, although
    // --set-version refuses 1.2.
    std::ofstream(skill / "SKILL.md") << "---\nname: pdf-tools\ndescription: PDFs\nversion: 2.0\n---\n# PDF\n";
    const ProgramResult skill_level = init(skill, {"--yes"});
    ASSERT_EQ(skill_level.exit_code, 0) << skill_level.err;
    EXPECT_TRUE(skill_level.out.starts_with("plumewise skill initialization\n")) << skill_level.out;
    EXPECT_TRUE(skill_level.out.ends_with(
        "[OK] Created skill-project.toml with version: 2.0\n\n[INFO] This file contains author-provided metadata "
        "for your skill.\n   It will be used by plumewise for version management.\n"))
        << skill_level.out;
    const std::string written = manifest(skill);
    EXPECT_NE(written.find("id = \"pdf-tools\""), std::string::npos) << written;
    // The newline in the searched text matters: the template holds "# [tool.plumewise]", which
    // contains the bare header, and only a header at the start of a line would be an active table.
    EXPECT_EQ(written.find("\n[tool.plumewise]"), std::string::npos) << written;
    EXPECT_NE(written.find("\n# Optional: Plumewise configuration for skill authors\n# Uncomment and configure as "
                           "needed\n\n# [tool.plumewise]\n"),
              std::string::npos);
}

TEST_F(ProjectInitTest, OnATerminalItAsksItsQuestionsAndTakesTheAnswers) {
    const fs::path project = folder("asked");
    // One typed line answers one question, in order: version "2.3.4", description "Reviews code",
    // three spaces for the author, an empty line for the download URL and "team-skills" for the
    // skills directory. A question added or moved shifts every later answer into the wrong field.
    const testing::PtyResult run = testing::run_in_pty({.argv = {plumewise_binary(), "project", "init"},
                                                        .env = home_.environment(),
                                                        .cwd = project,
                                                        .typed = "2.3.4\nReviews code\n   \n\nteam-skills\n"});
    ASSERT_FALSE(run.timed_out) << run.screen;
    ASSERT_EQ(run.exit_code, 0) << run.screen;
    for (const std::string question :
         {"Enter version (or press Enter for 1.0.0): ", "Description (optional, press Enter to skip): ",
          "Author (optional, press Enter to skip): ", "Download URL (optional, press Enter to skip): ",
          "Skills directory (default: .claude/skills): "}) {
        EXPECT_NE(run.screen.find(question), std::string::npos) << question << "\n" << run.screen;
    }
    const std::string written = manifest(project);
    EXPECT_NE(written.find("version = \"2.3.4\""), std::string::npos) << written;
    EXPECT_NE(written.find("description = \"Reviews code\""), std::string::npos) << written;
    // An answer of spaces alone counts as skipped. The word must be missing from the whole file,
    // so even a commented author line would fail here.
    EXPECT_EQ(written.find("author"), std::string::npos) << written;
    EXPECT_NE(written.find("skills_directory = \"team-skills\""), std::string::npos) << written;
}

}  // namespace
}  // namespace plumewise::e2e
