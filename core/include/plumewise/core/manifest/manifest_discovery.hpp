#pragma once

// Finding a project's `skill-project.toml`. The same file name serves two roles: a project manifest
// at the root of a workspace and a skill's author metadata beside its `SKILL.md`; a file used in
// the wrong role is reported with what to change.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "plumewise/core/manifest/project_manifest.hpp"
#include "plumewise/core/errors/errors.hpp"

namespace plumewise::core::manifest {

/// What the commands that need a project say when no `skill-project.toml` lies at or above them.
inline constexpr std::string_view kProjectManifestNotFoundMessage =
    "skill-project.toml not found in this directory or any parent. Create it at the top level of your "
    "workspace (e.g. run 'plumewise project init' there), then run this command again.";

/// The failure of discovery and of composing manifests: a configuration error of the core whose
/// detail is the plain `message`.
ServiceError discovery_failure(std::string message);

/// The role of a manifest file: `Skill` when a `SKILL.md` lies beside it. The upward search never
/// yields `Undetermined`; the context rules accept it.
enum class ManifestContext { Project, Skill, Undetermined };

struct ManifestLocation {
    std::filesystem::path path;  ///< of `skill-project.toml`; in the start folder when not found
    bool found = false;
    ManifestContext context = ManifestContext::Project;

    friend bool operator==(const ManifestLocation&, const ManifestLocation&) = default;
};

struct DiscoveredProject {
    std::filesystem::path project_root;  ///< the manifest's folder, "." when the path has none
    ManifestLocation manifest;
    std::filesystem::path skills_directory;  ///< absolute as configured, else under `project_root`
};

/// The nearest `skill-project.toml` at or above `start` (any kind of entry counts). The walk is
/// lexical and uses the path as given: a relative start ends at the top of that relative path.
ManifestLocation find_project_manifest_upwards(const std::filesystem::path& start);

/// Whether a file named `SKILL.md` lies beside the manifest at `manifest_path`.
bool dir_has_skill_md(const std::filesystem::path& manifest_path);

/// What the manifest lacks for its role, or none when it suits it.
std::optional<std::string> describe_manifest_context_problem(const ProjectManifest& manifest, ManifestContext context);

/// The project the server works on, found from `start`. Throws a discovery_failure.
DiscoveredProject discover_project_manifest(const std::filesystem::path& start);

}  // namespace plumewise::core::manifest
