// `project init`'s engine: the frontmatter line scanner that finds versions YAML does not read as
// text, and what a skill's SKILL.md answers so that nobody is asked.

#include "plumewise/core/manifest/project_init.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "plumewise/foundation/files/read_file.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::manifest {
namespace {

TEST(ProjectInitEngineTest, TheScannerTakesTheFirstVersionLineWithAValue) {
    struct Case {
        const char* text;
        std::optional<std::string> version;
    };
    // The value is kept as text, so `2.0` does not shrink to a number; quotes and carriage returns
    // are dropped. An empty `version:` is passed over for the indented line below it, where
    // `4.1:x` is cut at the colon to `4.1`. An unclosed block is still scanned, but `---` with a
    // trailing space closes it, and text without an opening `---` gives nothing.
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

TEST(ProjectInitEngineTest, WhatTheSkillGivesIsNeverAsked) {
    const plumewise::testing::ScratchDir dir;
    const std::filesystem::path folder = dir.path() / "pdf-tools";
    std::filesystem::create_directories(folder);
    // The temporary stream closes at the end of this statement, so the whole file is on disk
    // before the init reads it.
    std::ofstream(folder / "SKILL.md") << "---\nname: pdf-tools\ndescription: Reads PDFs\nversion: 2.1.0\n"
                                          "metadata:\n  author: Ann\n---\n# PDF\n";
    std::vector<bool> started;
    std::vector<std::string> asked;
    // The callbacks record what they are asked. `ask_version` returns a value that differs from
    // SKILL.md, so a needless version question would show up in the result.
    const ProjectInitQuestions questions{
        .start = [&](bool skill_level) { started.push_back(skill_level); return false; },
        .ask = [&](std::string_view label, const std::optional<std::string>&) -> std::optional<std::string> {
            asked.emplace_back(label);
            return std::nullopt;
        },
        .ask_version = [] { return std::string("9.9.9"); }};
    const ProjectInitResult written = init_project({.folder = folder}, questions);
    EXPECT_EQ(started, std::vector<bool>{true});
    // Name, description, author and version come from SKILL.md, which leaves one question.
    EXPECT_EQ(asked, std::vector<std::string>{"Download URL"});
    EXPECT_EQ(written.version, "2.1.0");
    EXPECT_TRUE(written.skill_level);
    const std::string text = foundation::files::read_file(folder / "skill-project.toml");
    EXPECT_NE(text.find("id = \"pdf-tools\""), std::string::npos) << text;
    EXPECT_NE(text.find("author = \"Ann\""), std::string::npos) << text;
    EXPECT_NE(text.find("# Optional: Plumewise configuration for skill authors"), std::string::npos) << text;

    try {
        init_project({.folder = folder}, questions);
        ADD_FAILURE() << "a second init was not refused";
    } catch (const RequestError& error) {
        EXPECT_EQ(error.kind(), RequestError::Kind::Config);
        EXPECT_STREQ(error.what(), "skill-project.toml already exists. Use --force to overwrite.");
    }
    // The count is still the one from the first run, so the existing file is noticed before the
    // `start` callback runs.
    EXPECT_EQ(started.size(), 1U) << "refused before anything is asked";
}

}  // namespace
}  // namespace plumewise::core::manifest
