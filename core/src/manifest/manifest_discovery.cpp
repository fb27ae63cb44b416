/*
 * Walks up from a folder to the nearest manifest and tells from a neighbouring SKILL.md whether it
 * belongs to a skill or to a project. The walk looks at file names alone and reports a miss in its
 * result; the context check takes a manifest that is already loaded and returns the problem as
 * text. Discovery for commands gets its location from find_project, loads that manifest, and
 * throws a config error when a needed piece is absent. Its result holds the root, the manifest
 * location and the skills folder.
 */
#include "plumewise/core/manifest/manifest_discovery.hpp"

#include "plumewise/core/manifest/manifest_loading.hpp"
#include "plumewise/core/manifest/project_location.hpp"

namespace plumewise::core::manifest {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kUndeterminedMessage =
    "Cannot determine context for skill-project.toml. The file location and content are ambiguous. For "
    "skill-level: ensure SKILL.md exists in the same directory and add [metadata] section with 'id' and "
    "'version'. For project-level: ensure file is at project root and add [dependencies] section.";
constexpr std::string_view kSkillMetadataMessage =
    "Skill-level skill-project.toml (in directory with SKILL.md) requires [metadata] section with 'id' and "
    "'version' fields. This file is used for skill author metadata.";
constexpr std::string_view kSkillIdMessage =
    "Skill-level skill-project.toml (in directory with SKILL.md) requires [metadata].id field. Add 'id = "
    "\"your-skill-id\"' to the [metadata] section.";
constexpr std::string_view kSkillVersionMessage =
    "Skill-level skill-project.toml (in directory with SKILL.md) requires [metadata].version field. Add "
    "'version = \"1.0.0\"' to the [metadata] section.";
constexpr std::string_view kProjectDependenciesMessage =
    "Project-level skill-project.toml (at project root) requires [dependencies] section. Add '[dependencies]' "
    "section to manage skill dependencies. Use 'plumewise skill add <skill-id>' to add skills.";
constexpr std::string_view kProjectToolMessage =
    "Project-level skill-project.toml requires [tool.plumewise] with skills_directory. Run 'plumewise project "
    "init --skills-dir <path>' or add [tool.plumewise] with skills_directory = \"...\".";

// These last two messages are thrown by discover_project_manifest; the ones above are returned by
// describe_manifest_context_problem.
constexpr std::string_view kSkillHereMessage =
    "skill-project.toml here is for a skill (same directory as SKILL.md). Run install/add/list/update from the "
    "project root that has [dependencies] and [tool.plumewise] with skills_directory.";
constexpr std::string_view kNoToolTableMessage =
    "project-level skill-project.toml requires [tool.plumewise] with skills_directory. Run 'plumewise project "
    "init --skills-dir <path>' at project root or add it manually.";

// Missing and empty count alike, so id = "" is reported as no id; text made of spaces still
// passes.
bool is_blank(const std::optional<std::string>& text) { return !text || text->empty(); }

// Reports the first problem found, in the order section, id, version. The section test must come
// first because the other two dereference it.
std::optional<std::string> skill_problem(const ProjectManifest& manifest) {
    if (!manifest.metadata) return std::string(kSkillMetadataMessage);
    if (is_blank(manifest.metadata->id)) return std::string(kSkillIdMessage);
    if (is_blank(manifest.metadata->version)) return std::string(kSkillVersionMessage);
    return std::nullopt;
}

// A dependencies section that is present but empty passes. Whether skills_directory is set is not
// looked at here; discover_project_manifest tests that itself.
std::optional<std::string> project_problem(const ProjectManifest& manifest) {
    if (!manifest.dependencies) return std::string(kProjectDependenciesMessage);
    if (!manifest.tool || !manifest.tool->plumewise) return std::string(kProjectToolMessage);
    return std::nullopt;
}

// A bare file name has an empty parent, which stands for the current directory.
fs::path folder_of(const fs::path& path) {
    fs::path parent = path.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

// The path rebuilt from its components: repeated separators, inner "." and a trailing separator
// go; ".." stays, since the folder it leaves may be a link.
fs::path rebuilt(const fs::path& path) {
    fs::path result;
    for (const fs::path& component : path) {
        // A trailing separator shows up as an empty component. A leading "." is kept so that "."
        // alone does not become an empty path: "./skills//a/" gives "./skills/a".
        if (component.empty() || (component == "." && !result.empty())) continue;
        result /= component;
    }
    return result;
}

}  // namespace

ServiceError discovery_failure(std::string message) { return ServiceError::config(std::move(message)); }

// The nearest manifest wins, beginning with the start folder itself.
ManifestLocation find_project_manifest_upwards(const fs::path& start) {
    for (fs::path current = start;;) {
        fs::path candidate = current / model::kProjectManifestFileName;
        std::error_code error;
        // The link itself is examined, not its target, so a dangling link also ends the search. A
        // candidate whose status cannot be read counts as absent and the walk goes on.
        if (fs::exists(fs::symlink_status(candidate, error))) {
            // Must be worked out before candidate is moved into the result.
            const auto context = dir_has_skill_md(candidate) ? ManifestContext::Skill : ManifestContext::Project;
            return {std::move(candidate), true, context};
        }
        // The root is its own parent, and a single relative name has an empty one; both end the
        // walk. A relative start "a/b" therefore tries "a/b" and "a", but not the current
        // directory.
        fs::path parent = current.parent_path();
        if (parent.empty() || parent == current) break;
        current = std::move(parent);
    }
    // On a miss the path still points into the start folder, not the last folder visited, so
    // callers must check the flag before reading the file.
    return {start / model::kProjectManifestFileName, false, ManifestContext::Project};
}

// Links are followed, a folder named SKILL.md does not count, and a failed lookup gives false
// instead of throwing.
bool dir_has_skill_md(const fs::path& manifest_path) {
    std::error_code error;
    return fs::is_regular_file(folder_of(manifest_path) / "SKILL.md", error);
}

// No value means that the manifest fits the context.
std::optional<std::string> describe_manifest_context_problem(const ProjectManifest& manifest, ManifestContext context) {
    switch (context) {
        case ManifestContext::Undetermined: return std::string(kUndeterminedMessage);
        case ManifestContext::Skill: return skill_problem(manifest);
        case ManifestContext::Project: return project_problem(manifest);
    }
    return std::nullopt;
}

// The skill check comes before loading, so a skill's manifest gets its own message even when its
// text would not parse.
DiscoveredProject discover_project_manifest(const fs::path& start) {
    std::optional<ProjectLocation> project = find_project(start);
    if (!project) throw discovery_failure(std::string(kProjectManifestNotFoundMessage));
    ManifestLocation& location = project->manifest;
    if (location.context == ManifestContext::Skill) throw discovery_failure(std::string(kSkillHereMessage));

    const std::shared_ptr<const ProjectManifest> manifest =
        with_context("Failed to load skill-project.toml: ", [&] { return load_shared_project_manifest(location.path); });
    // Without a skills folder there is nothing to serve, so a table lacking it counts as missing.
    const auto& tool = manifest->tool;
    if (!tool || !tool->plumewise || !tool->plumewise->skills_directory)
        throw discovery_failure(std::string(kNoToolTableMessage));

    const fs::path configured = rebuilt(*tool->plumewise->skills_directory);
    // Computed while project->root is still intact, since the return below moves it away. With
    // root "/p", "skills/" becomes "/p/skills", and an absolute setting ignores the root.
    fs::path skills_directory = configured.is_absolute() ? configured : project->root / configured;
    return {std::move(project->root), std::move(location), std::move(skills_directory)};
}

}  // namespace plumewise::core::manifest
