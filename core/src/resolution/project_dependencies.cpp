#include "plumewise/core/resolution/project_dependencies.hpp"

#include <algorithm>
#include <map>
#include <string>
#include <utility>

#include "plumewise/core/install/skill_dependencies.hpp"
#include "plumewise/core/manifest/manifest_composition.hpp"
#include "plumewise/core/manifest/manifest_discovery.hpp"
#include "plumewise/core/errors/errors.hpp"

namespace plumewise::core::resolution {

namespace fs = std::filesystem;
using manifest::discovery_failure;
using placement::DependencyRequest;

namespace {

/// The dependencies `declared` makes, relative local paths taken from its own `folder`.
std::vector<ProjectDependency> declared_in(const manifest::ProjectManifest& declared, const fs::path& folder) {
    std::vector<DependencyRequest> requests;
    try {
        requests = install::collect_manifest_dependencies(declared, folder);
    } catch (const ServiceError& error) {
        // Only a bad version text fails here; discovery errors carry the bare message.
        throw discovery_failure(error.detail());
    }
    std::vector<ProjectDependency> dependencies;
    if (requests.empty()) return dependencies;
    // One request per entry, in the entries' order.
    dependencies.reserve(requests.size());
    auto spec = declared.dependencies->entries.begin();
    for (DependencyRequest& request : requests) {
        dependencies.push_back({std::move(request), (spec++)->second});
    }
    return dependencies;
}

std::vector<std::string> sorted(std::vector<std::string> groups) {
    std::sort(groups.begin(), groups.end());
    return groups;
}

/// Adds `entry` unless an equal declaration of its id came first.
void merge_entry(std::map<std::string, ProjectDependency>& merged, ProjectDependency entry) {
    const DependencyRequest& request = entry.request;
    // An entry that is not inserted is left as it was.
    const auto [first, inserted] = merged.try_emplace(request.skill_id, std::move(entry));
    if (inserted) return;
    const DependencyRequest& kept = first->second.request;
    if (kept.origin == request.origin && sorted(kept.groups) == sorted(request.groups)) return;
    throw discovery_failure("Conflicting dependency '" + request.skill_id +
                                 "' is declared by composed Manifests with different origins or groups");
}

}  // namespace

std::vector<ProjectDependency> load_project_dependencies(const manifest::ProjectManifest& manifest,
                                                        const fs::path& project_root) {
    std::map<std::string, ProjectDependency> merged;
    manifest::load_composed_manifests(manifest, project_root,
                                      [&](const manifest::ProjectManifest& visited, const fs::path& folder) {
                                          for (ProjectDependency& entry : declared_in(visited, folder)) {
                                              merge_entry(merged, std::move(entry));
                                          }
                                      });
    std::vector<ProjectDependency> entries;
    entries.reserve(merged.size());
    for (auto& declared : merged) entries.push_back(std::move(declared.second));
    return entries;
}

}  // namespace plumewise::core::resolution
