#pragma once

// The dependencies a project declares: its own `[dependencies]` and those of every manifest it
// composes, merged into one list.

#include <filesystem>
#include <vector>

#include "plumewise/core/manifest/project_manifest.hpp"
#include "plumewise/core/placement/fetched_skill.hpp"

namespace plumewise::core::resolution {

/// One declared dependency: the request it makes and its specification as written.
struct ProjectDependency {
    placement::DependencyRequest request;
    manifest::DependencySpec spec;

    friend bool operator==(const ProjectDependency&, const ProjectDependency&) = default;
};

/// The dependencies of `manifest` (the manifest of `project_root`) and of the manifests it
/// composes, one per id, in ascending byte order of id. A version text stands for the skill of
/// that id in the repository "default"; a relative local path is taken from the folder of the
/// manifest that declares it. An id declared twice keeps its first declaration when both agree
/// (groups compared in any order). Throws manifest::discovery_failure with the message text:
/// a composed manifest that cannot be loaded, "Invalid version '{version}' for {id}: {error}", or
/// "Conflicting dependency '{id}' is declared by composed Manifests with different origins or
/// groups".
std::vector<ProjectDependency> load_project_dependencies(const manifest::ProjectManifest& manifest,
                                                        const std::filesystem::path& project_root);

}  // namespace plumewise::core::resolution
