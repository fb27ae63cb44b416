#pragma once

// A project manifest may name further manifests in `[tool.plumewise] manifests` (name to path),
// loaded recursively and offered one by one to a visitor: depth first, a manifest before those it
// names, those in ascending name order. A manifest reached twice is visited once; a cycle is
// refused. Failures are discovery_failure errors; a failed run leaves what the visitor gathered to
// be discarded by the caller.

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "plumewise/core/manifest/manifest_discovery.hpp"
#include "plumewise/core/manifest/project_manifest.hpp"
#include "plumewise/core/toml/value.hpp"

namespace plumewise::core::manifest {

/// Receives a loaded manifest and the folder it came from; throwing ends the run.
using ManifestVisitor = std::function<void(const ProjectManifest& manifest, const std::filesystem::path& folder)>;

/// What one run has seen: the canonical paths from the root to the manifest being visited, and
/// every manifest loaded so far.
struct CompositionState {
    std::vector<std::filesystem::path> chain;
    std::set<std::filesystem::path> visited;
};

/// Visits `root` (the manifest of `project_root`) and every manifest it composes.
void load_composed_manifests(const ProjectManifest& root, const std::filesystem::path& project_root,
                             const ManifestVisitor& visit);

/// The recursion behind load_composed_manifests, from `manifest` in `folder`.
void compose_manifests_recursive(const ProjectManifest& manifest, const std::filesystem::path& folder,
                                 const ManifestVisitor& visit, CompositionState& state);

/// The repository visitor: merges the `repositories` of every visited manifest by name, in
/// first-declaration order. A name declared twice must be declared alike; a local repository of a
/// composed manifest is resolved against that manifest's folder.
class ManifestRepositoryMerge {
public:
    explicit ManifestRepositoryMerge(std::filesystem::path project_root) : project_root_(std::move(project_root)) {}

    /// Throws a discovery_failure for a repository defined differently before.
    void visit(const ProjectManifest& manifest, const std::filesystem::path& folder);
    /// This merge as a visitor; it must outlive the run.
    ManifestVisitor visitor() {
        return
            [this](const ProjectManifest& manifest, const std::filesystem::path& folder) { visit(manifest, folder); };
    }

    const std::vector<RepositoryDefinition>& repositories() const { return repositories_; }

private:
    struct FirstDefinition {
        toml::Table serialised;
        std::filesystem::path folder;
    };

    void merge(const RepositoryDefinition& written, const std::filesystem::path& folder);

    std::filesystem::path project_root_;
    std::map<std::string, FirstDefinition> seen_;
    std::vector<RepositoryDefinition> repositories_;
};

}  // namespace plumewise::core::manifest
