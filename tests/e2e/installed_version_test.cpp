// An installed skill's version and dependencies read the way they were locked: a skill's own
// skill-project.toml first, then its frontmatter. Skills come from a local repository in a
// scratch home and are then listed, reinstalled, read and bundled like a user would.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "plumewise/testing/tree_snapshot.hpp"
#include "plumewise_run.hpp"
#include "skill_md_text.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;
using testing::ProgramResult;

// Installs skills from a local repository into a scratch project and checks that the commands
// report the same version for a skill that its own files give. The constructor lays down the
// repository's skills and the project manifest and registers the repository, so a test starts with
// nothing installed. Tests then call add, which changes the project, and judge later commands by
// exit code, exact text or parsed JSON. The scratch home is the shared state: write resolves paths
// against it, and run starts the program inside its project folder.
class InstalledVersionTest : public ::testing::Test {
protected:
    InstalledVersionTest() {
        // lint-fix declares its version and a dependency only in its own manifest, as
        // `project init --set-version` leaves it.
        write("cat/skills/lint-fix/SKILL.md", skill_md_with_fields("lint-fix"));
        write("cat/skills/lint-fix/skill-project.toml",
              "schema_version = \"2\"\n\n[metadata]\nid = \"lint-fix\"\nversion = \"0.2.0\"\n\n"
              "[dependencies]\nhelper = \"^1\"\n");
        write("cat/skills/helper/SKILL.md", skill_md_with_fields("helper", "version: 1.3.0\n"));
        write("cat/skills/plain/SKILL.md", skill_md_with_fields("plain"));
        write("proj/skill-project.toml", "[metadata]\nid = \"proj\"\nversion = \"1.0.0\"\n\n[tool.plumewise]\n"
                                         "skills_directory = \"skills\"\n\n[dependencies]\n");
        // ASSERT_ macros return from the function and so can't be used in a constructor. A failed
        // registration is recorded here and the test body still runs.
        const ProgramResult added = run({"repo", "add", "zz", (home_.home() / "cat").string(), "--repo-type", "local"});
        EXPECT_EQ(added.exit_code, 0) << added.err;
    }

    fs::path project() const { return home_.home() / "proj"; }
    void write(const fs::path& relative, const std::string& content) const {
        const fs::path path = home_.home() / relative;
        fs::create_directories(path.parent_path());
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a later command reads it.
        std::ofstream(path, std::ios::binary) << content;
    }
    ProgramResult run(std::vector<std::string> args) const { return run_plumewise(home_, args, project()); }
    // A failed ASSERT_EQ leaves only this helper: the calling test is marked as failed but goes on
    // with its next line.
    void add(const std::string& request) const {
        const ProgramResult added = run({"skill", "add", request, "--repository", "zz", "--no-reindex"});
        ASSERT_EQ(added.exit_code, 0) << added.err;
    }
    /// Each listed id with its locked version, actual version and state.
    std::map<std::string, std::vector<std::string>> listed() const {
        const ProgramResult list = run({"skill", "list", "--json"});
        // ASSERT_EQ can't be used in a function that returns a value. If the output isn't JSON,
        // the parse below throws, which fails the test too.
        EXPECT_EQ(list.exit_code, 0) << list.err;
        std::map<std::string, std::vector<std::string>> rows;
        for (const nlohmann::json& row : nlohmann::json::parse(list.out)) {
            // Keyed by id, so the order of the listing doesn't matter to the comparison; a
            // repeated id would overwrite its earlier row.
            rows[row["id"]] = {row["locked_version"], row["actual_version"], row["reconciliation"]};
        }
        return rows;
    }

    testing::ScratchHome home_;
};

TEST_F(InstalledVersionTest, ListAndReinstallAgreeWithTheLock) {
    add("lint-fix");
    add("plain");

    // The test never adds helper by name: it comes in through lint-fix's dependency ^1, which
    // 1.3.0 meets. The fixture gives plain no version, and 1.0.0 is expected for it.
    EXPECT_EQ(listed(), (std::map<std::string, std::vector<std::string>>{
                            {"helper", {"1.3.0", "1.3.0", "ok"}},
                            {"lint-fix", {"0.2.0", "0.2.0", "ok"}},
                            {"plain", {"1.0.0", "1.0.0", "ok"}},
                        }));
    const ProgramResult check = run({"skill", "list", "--check"});
    EXPECT_EQ(check.exit_code, 0) << check.err;
    EXPECT_EQ(check.err, "");

    // Taken after the adds and listings, so the comparison at the end covers the install alone.
    const auto before = testing::tree_snapshot(project());
    const ProgramResult install = run({"project", "install", "--json", "--no-reindex"});
    ASSERT_EQ(install.exit_code, 0) << install.err;
    const nlohmann::json document = nlohmann::json::parse(install.out);
    EXPECT_EQ(document["outcome"], "unchanged") << install.out;
    std::map<std::string, std::vector<std::string>> targets;
    for (const nlohmann::json& target : document["targets"]) {
        targets[target["id"]] = {target["outcome"], target["current_revision"], target["target_revision"]};
    }
    EXPECT_EQ(targets, (std::map<std::string, std::vector<std::string>>{
                           {"helper", {"unchanged", "1.3.0", "1.3.0"}},
                           {"lint-fix", {"unchanged", "0.2.0", "0.2.0"}},
                           {"plain", {"unchanged", "1.0.0", "1.0.0"}},
                       }));
    EXPECT_EQ(testing::tree_snapshot(project()), before);
}

TEST_F(InstalledVersionTest, ReadTreeNamesTheDependenciesOfTheSkillsOwnManifest) {
    add("lint-fix");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"lint-fix", "lint-fix\n  - helper\n"},
        {"helper", "helper\n  (no dependencies)\n"},
    };
    for (const auto& [id, tree] : cases) {
        const ProgramResult read = run({"skill", "read", id, "--tree"});
        EXPECT_EQ(read.out, tree);
        EXPECT_EQ(read.exit_code, 0) << read.err;
    }
    const ProgramResult meta = run({"skill", "read", "lint-fix", "--meta", "--json"});
    ASSERT_EQ(meta.exit_code, 0) << meta.err;
    const nlohmann::json record = nlohmann::json::parse(meta.out);
    EXPECT_EQ(record["version"], "0.2.0") << meta.out;
}

TEST_F(InstalledVersionTest, BundleBuildAcceptsAMemberPinnedAtItsOwnManifestsVersion) {
    // The exact request ends up in the project manifest as the pin "=0.2.0", which the second half
    // of this test looks for and edits.
    add("lint-fix@0.2.0");
    const ProgramResult built = run({"bundle", "build"});
    EXPECT_EQ(built.err, "");
    EXPECT_EQ(built.out, "Built bundle proj@1.0.0: " + (project() / "proj-1.0.0.zip").string() + "\n");
    EXPECT_EQ(built.exit_code, 0);

    // The pin is still checked: a version the member's manifest does not give is refused.
    std::string manifest = testing::read_file(project() / "skill-project.toml");
    const std::size_t pin = manifest.find("\"=0.2.0\"");
    ASSERT_NE(pin, std::string::npos) << manifest;
    // Both quoted pins are 8 characters long, so the replacement covers the old one exactly. Only
    // the project manifest changes: the installed lint-fix still gives 0.2.0, so the second build
    // meets a real mismatch.
    write("proj/skill-project.toml", manifest.replace(pin, 8, "\"=0.3.0\""));
    const ProgramResult refused = run({"bundle", "build"});
    EXPECT_EQ(refused.err, "Error: Validation error: Bundle member 'lint-fix' is version 0.2.0, which does not "
                           "satisfy declared dependency =0.3.0\n");
    EXPECT_NE(refused.exit_code, 0);
}

}  // namespace
}  // namespace plumewise::e2e
