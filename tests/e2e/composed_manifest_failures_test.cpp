// A project whose composed manifests cannot be read or disagree stops the commands that read its
// dependencies with one line naming the fault, worded as each command words it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "plumewise_run.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;

// The part of the message shared by all commands. The tests put each command's own prefix in front
// of it.
const std::string kConflict = "Conflicting dependency 's' is declared by composed Manifests with different origins or groups";

class ComposedManifestFailures : public ::testing::Test {
protected:
    // Builds what both tests share: the project folders and a skill that exists, so no refusal can
    // be blamed on a missing source. The manifests come later, from write_project.
    ComposedManifestFailures() {
        fs::create_directories(project_ / "skills");
        fs::create_directories(project_ / "team");
        fs::create_directories(source_);
        std::ofstream(source_ / "SKILL.md") << "---\nname: s\ndescription: d\n---\nbody\n";
    }

    // Both manifests declare 's' with the same local path and differ only in its groups, so the
    // groups alone cause the conflict. The head is placed before the first table and must be empty
    // or end with a newline. The team folder changes only the reference in the project's manifest;
    // the second file always goes into "team". A second call replaces both files.
    void write_project(const std::string& head, const std::string& team_folder) {
        std::ofstream(project_ / "skill-project.toml")
            << head << "[tool.plumewise]\nskills_directory = \"skills\"\n[tool.plumewise.manifests]\nteam = \""
            << team_folder << "\"\n[dependencies]\ns = { origin = { type = \"local\", path = \"" << source_.string()
            << "\" } }\n";
        std::ofstream(project_ / "team" / "skill-project.toml")
            << "[dependencies]\ns = { origin = { type = \"local\", path = \"" << source_.string()
            << "\" }, groups = [\"dev\"] }\n";
    }

    // Each command line needs at least two words, as the labels use the first two. Only the last
    // line of standard error is compared, so earlier lines may hold other messages.
    void expect_refusals(const std::vector<std::pair<std::vector<std::string>, std::string>>& cases) {
        for (const auto& [args, error] : cases) {
            const testing::ProgramResult result = run_plumewise(home_, args, project_);
            EXPECT_EQ(result.exit_code, 2) << args[0] << " " << args[1] << "\n" << result.err;
            EXPECT_EQ(last_line(result.err), error) << args[0] << " " << args[1];
        }
    }

    // Declared before the two paths because both are derived from it.
    testing::ScratchHome home_;
    fs::path project_ = home_.home() / "proj";
    fs::path source_ = home_.home() / "src" / "s";
};

TEST_F(ComposedManifestFailures, DisagreeingManifestsAreRefusedInEachCommandsWords) {
    write_project("", "team");
    // `skill add` gives the bare conflict, while the other three put "Failed to parse
    // dependencies" in front of it.
    expect_refusals({
        {{"skill", "list"}, "Error: Configuration error: Failed to parse dependencies: " + kConflict},
        {{"project", "install"}, "Error: Configuration error: Failed to parse dependencies: " + kConflict},
        {{"skill", "update"}, "Error: Configuration error: Failed to parse dependencies: " + kConflict},
        {{"skill", "add", source_.string()}, "Error: Configuration error: " + kConflict},
    });
    // Adds an id and a version for `bundle build`, which then gets as far as the conflict and
    // reports it as a validation error.
    write_project("[metadata]\nid = \"b\"\nversion = \"1.0.0\"\n", "team");
    expect_refusals({{{"bundle", "build"}, "Error: Validation error: " + kConflict}});
}

TEST_F(ComposedManifestFailures, AMissingComposedManifestIsNamedWithItsPath) {
    // The conflicting file is still written to "team", but nothing refers to it now, so the
    // missing folder is the only fault.
    write_project("", "nowhere");
    // The message names the folder given in the manifest, without the file name, and ends with the
    // system's own error text.
    const std::string error = "Error: Configuration error: Failed to load composed Manifest 'team' at " +
                              (project_ / "nowhere").string() + ": No such file or directory";
    expect_refusals({{{"skill", "list"}, error}, {{"project", "install"}, error}});
}

}  // namespace
}  // namespace plumewise::e2e
