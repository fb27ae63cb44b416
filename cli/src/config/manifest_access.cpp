/*
 * Walks up the folders to the nearest project manifest, loads it as checked UTF-8 text and derives
 * the project's skills directory from it. The directory lookup chains the other two steps: find,
 * then load, then read the setting. Finding and loading speak in optionals and ManifestError, and
 * the directory lookup turns both into configuration errors for the command line.
 */
#include "config/manifest_access.hpp"

#include <fstream>
#include <sstream>
#include <system_error>

#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/core/manifest/manifest_error.hpp"
#include "plumewise/core/toml/error.hpp"
#include "plumewise/core/unicode_text.hpp"

namespace plumewise::cli {

namespace {

using core::manifest::ManifestError;

// The status is taken of the entry itself, not of what a link points to, so a dangling link counts
// as present. A lookup that fails for another reason than absence also counts as present, and the
// later read then reports the real cause.
bool entry_exists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found;
}

std::string read_utf8_file(const std::filesystem::path& path) {
    std::error_code error;
    const std::filesystem::path canonical = std::filesystem::canonical(path, error);
    if (error) throw ManifestError(ManifestError::Kind::Io, error.message());
    std::ifstream file(canonical, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    // Streaming the buffer does not set the file's own state, so this catches a file that failed
    // to open. An empty file sets the fail bit on the text stream alone and yields an empty
    // string.
    if (!file && !file.eof()) throw ManifestError(ManifestError::Kind::Io, "cannot read " + canonical.string());
    if (!core::is_valid_utf8(text.str())) throw ManifestError(ManifestError::Kind::Io, "stream did not contain valid UTF-8");
    return text.str();
}

}  // namespace

std::optional<std::filesystem::path> find_project_manifest_upwards(const std::filesystem::path& start) {
    for (std::filesystem::path folder = start;; folder = folder.parent_path()) {
        std::filesystem::path candidate = folder / "skill-project.toml";
        if (entry_exists(candidate)) return candidate;
        // The walk ends at a root, whose parent is itself, or at a relative path's first
        // component. From "a/b" it looks in a/b and then a, but not in the current directory.
        if (!folder.has_parent_path() || folder.parent_path() == folder) return std::nullopt;
    }
}

core::manifest::ProjectManifest load_project_manifest(const std::filesystem::path& path) {
    if (!entry_exists(path)) throw ManifestError(ManifestError::Kind::NotFound, path.string());
    const std::string text = read_utf8_file(path);
    try {
        return core::manifest::deserialize_project_manifest(text);
    } catch (const core::toml::TomlReadError& error) {
        throw ManifestError(ManifestError::Kind::Parse, error.what());
    }
}

std::filesystem::path discover_project_skills_directory(const std::filesystem::path& start) {
    const std::optional<std::filesystem::path> manifest_path = find_project_manifest_upwards(start);
    if (!manifest_path) {
        throw CliError::config(
            "skill-project.toml not found in this directory or any parent. Create it at the top level of your "
            "workspace (e.g. run 'plumewise project init' there), then run this command again.");
    }
    const std::filesystem::path folder =
        manifest_path->has_parent_path() ? manifest_path->parent_path() : std::filesystem::path(".");
    // Checked before the manifest is parsed, so a skill's own manifest gets this explanation
    // rather than a complaint about missing project settings.
    if (entry_exists(folder / "SKILL.md")) {
        throw CliError::config(
            "skill-project.toml here is for a skill (same directory as SKILL.md). Run install/add/list/update from "
            "the project root that has [dependencies] and [tool.plumewise] with skills_directory.");
    }
    core::manifest::ProjectManifest manifest;
    try {
        manifest = load_project_manifest(*manifest_path);
    } catch (const ManifestError& error) {
        throw CliError::config(std::string("Failed to load skill-project.toml: ") + error.what());
    }
    if (!manifest.tool || !manifest.tool->plumewise || !manifest.tool->plumewise->skills_directory) {
        throw CliError::config(
            "project-level skill-project.toml requires [tool.plumewise] with skills_directory. Run 'plumewise project "
            "init --skills-dir <path>' at project root or add it manually.");
    }
    const std::filesystem::path& skills = *manifest.tool->plumewise->skills_directory;
    // With the manifest in /w, a setting of "out/skills" gives /w/out/skills, whichever folder the
    // command runs in.
    return skills.is_absolute() ? skills : folder / skills;
}

}  // namespace plumewise::cli
