#pragma once

// Loading `skill-project.toml`: the settings a project file must not carry, the schema versions,
// the pre-Origin dependency form and GitHub browser URLs upgraded in memory, and unknown
// `[tool.plumewise]` keys refused. Every failure is a manifest parse error with the user's message;
// nothing partial is returned. The file changes only when a command saves the manifest.

#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "plumewise/core/manifest/manifest_error.hpp"
#include "plumewise/core/manifest/project_manifest.hpp"
#include "plumewise/core/model/project_files.hpp"

namespace plumewise::core::manifest {

/// The whole loading sequence over the text of one file. A manifest it returns always has
/// `schema_version` "2". Throws a manifest parse error.
ProjectManifest parse_project_manifest(std::string_view text);
/// The same, shared with every other reader of the same text in this process.
std::shared_ptr<const ProjectManifest> parse_shared_project_manifest(std::string_view text);

/// Whether `text` is a manifest in the layout a save writes, which its own reader reads without the
/// TOML parser's tree: such a text holds nothing but the schema, the dependencies and the plain
/// settings (no bundle declarations, no overrides).
bool in_saved_layout(std::string_view text);

/// Reads the file at `path` and parses it. Throws the manifest's "not found" (nothing at `path`),
/// I/O (it cannot be resolved or read, or is not UTF-8) or parse error (manifest_error.hpp).
ProjectManifest load_project_manifest(const std::filesystem::path& path);
/// The same for a reader that changes nothing: no copy of a large manifest.
std::shared_ptr<const ProjectManifest> load_shared_project_manifest(const std::filesystem::path& path);

/// The strict read of the current document shape; a reader failure becomes "TOML syntax error at
/// line N: {reader error}" (with a hint when the text looks like the pre-Origin form).
ProjectManifest parse_manifest_document(std::string_view text);

/// Rewrites git origins written as GitHub browser tree URLs into clone URL, ref and subdirectory,
/// and sets `schema_version` to "2". Each rewrite is noted once per process. Throws a manifest
/// parse error when a URL is unusable or contradicts the declared ref or subdirectory.
void migrate_manifest_git_origins(ProjectManifest& manifest);

/// "{subject} has settings that Plumewise does not recognise: {paths}. ...", the subject naming
/// the file (the manifest passes "skill-project.toml").
std::string unknown_settings_message(std::string_view subject, std::span<const std::string> paths);
/// The refusal of a credential command in a project file's repository entry.
std::string project_command_auth_error(std::string_view repository_name);

}  // namespace plumewise::core::manifest
