/*
 * Checks the upward search for a manifest, the decision whether it belongs to a project or a
 * skill, and the rules each role must meet. Most tests build a small folder tree and start the
 * search from a subfolder, so the result depends on walking up. `discover_project_manifest` adds
 * loading and validation to that search and reports problems as errors, whereas the plain search
 * returns a location even when it finds nothing. The last test skips the disk and checks parsed
 * text against a given role.
 */
#include "plumewise/core/manifest/manifest_discovery.hpp"

#include <gtest/gtest.h>

#include "plumewise/core/manifest/manifest_loading.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::manifest {
namespace {

namespace fs = std::filesystem;

// The smallest text accepted for a project: a dependencies table, which may be empty, and a skills
// folder.
constexpr std::string_view kProjectManifest = "[dependencies]\n\n[tool.plumewise]\nskills_directory = \"skills\"\n";

/// The discovery failure's text for `start`, or "no error".
std::string discovery_problem(const fs::path& start) {
    // A successful discovery is discarded, because callers want just the message. Exceptions other
    // than `ServiceError` pass through and fail the test.
    try {
        discover_project_manifest(start);
    } catch (const ServiceError& error) {
        EXPECT_EQ(error.kind(), ServiceError::Kind::Config);
        return error.detail();
    }
    return "no error";
}

TEST(ManifestDiscovery, FindsTheNearestManifestAbove) {
    plumewise::testing::ScratchDir dir;
    dir.write("skill-project.toml", std::string(kProjectManifest));
    dir.write("skills/lint/SKILL.md", "---\nname: lint\n---\n");
    // With SKILL.md beside it, this manifest is classed as a skill's. Its incomplete content does
    // not matter, as the search reports a location without validating it.
    dir.write("skills/lint/skill-project.toml", "[metadata]\n");
    fs::create_directories(dir.path() / "src/deep/er");
    fs::create_directories(dir.path() / "skills/lint/refs");

    // The search passes `src/deep/er`, `src/deep` and `src`, none of which holds a manifest, and
    // finds the one at the top.
    EXPECT_EQ(find_project_manifest_upwards(dir.path() / "src/deep/er"),
              (ManifestLocation{dir.path() / "skill-project.toml", true, ManifestContext::Project}));
    // The walk stops at the first file, even with a project manifest further up.
    EXPECT_EQ(find_project_manifest_upwards(dir.path() / "skills/lint/refs"),
              (ManifestLocation{dir.path() / "skills/lint/skill-project.toml", true, ManifestContext::Skill}));
}

TEST(ManifestDiscovery, ReportsWhenNoManifestIsFound) {
    plumewise::testing::ScratchDir dir;
    fs::create_directories(dir.path() / "a/b");
    // When nothing is found, the location names the file that would sit in the start folder, with
    // the flag false and the project role as default. Callers must check the flag before opening
    // the path.
    EXPECT_EQ(find_project_manifest_upwards(dir.path() / "a/b"),
              (ManifestLocation{dir.path() / "a/b/skill-project.toml", false, ManifestContext::Project}));
}

TEST(ManifestDiscovery, GivesEachDiscoveryFailureItsMessage) {
    // Two cases share this message: the tool table is missing, or it is present but lacks
    // `skills_directory`.
    const std::string no_tool =
        "project-level skill-project.toml requires [tool.plumewise] with skills_directory. Run 'plumewise project "
        "init --skills-dir <path>' at project root or add it manually.";
    // The map goes from file name to content, so a case without entries stands for a tree that has
    // no manifest.
    struct Case {
        std::map<std::string, std::string> files;
        std::string message;  // whole, or the start of it
    };
    const Case cases[] = {
        {{},
         "skill-project.toml not found in this directory or any parent. Create it at the top level of your "
         "workspace (e.g. run 'plumewise project init' there), then run this command again."},
        {{{"skill-project.toml", "[metadata]\nid = \"x\"\nversion = \"1.0.0\"\n"}, {"SKILL.md", "---\n---\n"}},
         "skill-project.toml here is for a skill (same directory as SKILL.md). Run install/add/list/update from the "
         "project root that has [dependencies] and [tool.plumewise] with skills_directory."},
        {{{"skill-project.toml", "[dependencies]\n"}}, no_tool},
        {{{"skill-project.toml", "[dependencies]\n[tool.plumewise]\ninstall_depth = 2\n"}}, no_tool},
        {{{"skill-project.toml", "[dependencies\n"}},
         "Failed to load skill-project.toml: Parse error: TOML syntax error at line 1: "},
    };
    for (const Case& c : cases) {
        // A new folder for each case keeps a SKILL.md or manifest from an earlier case from
        // changing the next result.
        plumewise::testing::ScratchDir dir;
        for (const auto& [name, content] : c.files) dir.write(name, content);
        // The search starts in an empty subfolder, so each problem must be found in the parent.
        fs::create_directories(dir.path() / "work");
        const std::string problem = discovery_problem(dir.path() / "work");
        // A prefix comparison lets the parse error case leave out the parser's own detail.
        EXPECT_TRUE(problem.starts_with(c.message)) << problem;
    }
}

TEST(ManifestDiscovery, PlacesTheSkillsFolderUnderTheProjectRoot) {
    plumewise::testing::ScratchDir dir;
    fs::create_directories(dir.path() / "work");
    // Paths compare element by element, so these cases fix which parts survive. Inner "." parts,
    // doubled slashes and the trailing slash disappear, a leading "." and ".." stay, and an
    // absolute path replaces the project root entirely.
    const std::pair<std::string, fs::path> cases[] = {
        {"skills", dir.path() / "skills"},
        {"./out//skills/./here/", dir.path() / "./out/skills/here"},
        {"../shared", dir.path() / "../shared"},
        {"/opt/skills", "/opt/skills"},
    };
    for (const auto& [configured, expected] : cases) {
        // Each round overwrites the same manifest, so discovery has to read the file anew.
        dir.write("skill-project.toml",
                  "[dependencies]\n[tool.plumewise]\nskills_directory = \"" + configured + "\"\n");
        const DiscoveredProject project = discover_project_manifest(dir.path() / "work");
        // The root is the folder holding the manifest, not the `work` folder where the search
        // began.
        EXPECT_EQ(project.project_root, dir.path());
        EXPECT_EQ(project.manifest,
                  (ManifestLocation{dir.path() / "skill-project.toml", true, ManifestContext::Project}));
        EXPECT_EQ(project.skills_directory, expected) << configured;
    }
}

// The role is passed in instead of being derived from files, so each rule can be tested with text
// alone.
TEST(ManifestDiscovery, ChecksAManifestAgainstItsRole) {
    const std::string skill_metadata =
        "Skill-level skill-project.toml (in directory with SKILL.md) requires [metadata] section with 'id' and "
        "'version' fields. This file is used for skill author metadata.";
    const std::string skill_id =
        "Skill-level skill-project.toml (in directory with SKILL.md) requires [metadata].id field. Add 'id = "
        "\"your-skill-id\"' to the [metadata] section.";
    const std::string skill_version =
        "Skill-level skill-project.toml (in directory with SKILL.md) requires [metadata].version field. Add "
        "'version = \"1.0.0\"' to the [metadata] section.";
    const std::string project_dependencies =
        "Project-level skill-project.toml (at project root) requires [dependencies] section. Add '[dependencies]' "
        "section to manage skill dependencies. Use 'plumewise skill add <skill-id>' to add skills.";
    const std::string project_tool =
        "Project-level skill-project.toml requires [tool.plumewise] with skills_directory. Run 'plumewise project "
        "init --skills-dir <path>' or add [tool.plumewise] with skills_directory = \"...\".";
    const std::string undetermined =
        "Cannot determine context for skill-project.toml. The file location and content are ambiguous. For "
        "skill-level: ensure SKILL.md exists in the same directory and add [metadata] section with 'id' and "
        "'version'. For project-level: ensure file is at project root and add [dependencies] section.";
    // An empty `problem` means that the manifest is valid for the role.
    struct Case {
        std::string text;
        ManifestContext context;
        std::optional<std::string> problem;
    };
    // The same project text is refused for an undetermined role and accepted for a project, so the
    // role decides before the content does. An empty id counts as missing, and a skill without any
    // metadata gets the general message instead of the one about the id.
    const Case cases[] = {
        {std::string(kProjectManifest), ManifestContext::Undetermined, undetermined},
        {"[dependencies]\n", ManifestContext::Skill, skill_metadata},
        {"[metadata]\nid = \"\"\nversion = \"1.0.0\"\n", ManifestContext::Skill, skill_id},
        {"[metadata]\nid = \"x\"\n", ManifestContext::Skill, skill_version},
        {"[metadata]\nid = \"x\"\nversion = \"1.0.0\"\n", ManifestContext::Skill, std::nullopt},
        {"[tool.plumewise]\nskills_directory = \"s\"\n", ManifestContext::Project, project_dependencies},
        {"[dependencies]\n", ManifestContext::Project, project_tool},
        {std::string(kProjectManifest), ManifestContext::Project, std::nullopt},
    };
    // The text is printed on failure because several cases share a role and would otherwise be
    // hard to tell apart.
    for (const Case& c : cases)
        EXPECT_EQ(describe_manifest_context_problem(parse_project_manifest(c.text), c.context), c.problem) << c.text;
}

}  // namespace
}  // namespace plumewise::core::manifest
