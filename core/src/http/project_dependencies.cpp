/*
 * Flattens the dependencies of a manifest and the manifests composed with it into one list with a
 * single request per skill id. The composition loader calls back with each manifest and its
 * folder, every entry becomes a request, and a map keyed by id merges them. Equal repeats
 * collapse, while differing ones stop the load with a ManifestDiscoveryError.
 */
#include "plumewise/core/http/project_dependencies.hpp"

#include <algorithm>
#include <map>
#include <string>
#include <variant>

#include "plumewise/core/manifest/manifest_composition.hpp"
#include "plumewise/core/manifest/manifest_discovery.hpp"
#include "plumewise/core/origin_equivalence.hpp"
#include "plumewise/core/version_requirement.hpp"

namespace plumewise::core::http {

namespace fs = std::filesystem;
using manifest::DependencySpec;
using manifest::ManifestDiscoveryError;
using resolution::DependencyRequest;

namespace {

// A bare version stands for the skill of that id in the repository "default". A VersionError is
// rethrown as a ManifestDiscoveryError so that the message carries the id and the text.
Origin origin_of_version_text(const std::string& id, const std::string& text) {
    try {
        return RepositoryOrigin{.repo = "default", .skill = id, .version = parse_version_requirement(text)};
    } catch (const VersionError& error) {
        throw ManifestDiscoveryError("Invalid version '" + text + "' for " + id + ": " + error.what());
    }
}

DependencyRequest dependency_entry(const std::string& id, const DependencySpec& spec, const fs::path& folder) {
    if (const auto* version = std::get_if<std::string>(&spec.value)) {
        return {.origin = origin_of_version_text(id, *version), .skill_id = id, .groups = {}};
    }
    const auto& entry = std::get<DependencySpec::Inline>(spec.value);
    // The folder is that of the declaring manifest, which for a composed one can differ from the
    // project root. Absent groups become an empty list, so they compare equal to an explicitly
    // empty one.
    return {.origin = normalize_local_origin_path(entry.origin, folder),
            .skill_id = id,
            .groups = entry.groups.value_or(std::vector<std::string>{})};
}

// Works on its own copy, so the stored order of groups stays as declared. Order does not count in
// the comparison but repeats do: {a, b} equals {b, a}, while {a, a} differs from {a}.
std::vector<std::string> sorted(std::vector<std::string> groups) {
    std::sort(groups.begin(), groups.end());
    return groups;
}

/// Adds `entry` unless an equal declaration of its id came first.
void merge_entry(std::map<std::string, DependencyRequest>& merged, DependencyRequest entry) {
    // The entry is passed as an lvalue and therefore copied, which leaves it intact for the
    // comparison and the message below.
    const auto [first, inserted] = merged.try_emplace(entry.skill_id, entry);
    if (inserted) return;
    if (first->second.origin == entry.origin && sorted(first->second.groups) == sorted(entry.groups)) return;
    throw ManifestDiscoveryError("Conflicting dependency '" + entry.skill_id +
                                 "' is declared by composed Manifests with different origins or groups");
}

}  // namespace

std::vector<DependencyRequest> load_project_dependencies(const manifest::ProjectManifest& manifest,
                                                         const fs::path& project_root) {
    std::map<std::string, DependencyRequest> merged;
    manifest::load_composed_manifests(manifest, project_root,
                                      [&](const manifest::ProjectManifest& visited, const fs::path& folder) {
                                          if (!visited.dependencies) return;
                                          for (const auto& [id, spec] : visited.dependencies->entries) {
                                              merge_entry(merged, dependency_entry(id, spec, folder));
                                          }
                                      });
    std::vector<DependencyRequest> entries;
    entries.reserve(merged.size());
    // The map is local, so its requests can be moved out; they leave in ascending id order.
    for (auto& declared : merged) entries.push_back(std::move(declared.second));
    return entries;
}

}  // namespace plumewise::core::http
