/*
 * Walks a project manifest and the manifests it composes, depth first, and merges the repositories
 * they define. Each manifest goes to the visitor with the folder its relative paths start from,
 * before the ones it composes. Canonical paths identify manifests, which lets the walk detect
 * cycles and load a shared manifest once. The merge can serve as the visitor's work: it accepts
 * repeated equal definitions of a repository name and refuses differing ones.
 */
#include "plumewise/core/manifest/manifest_composition.hpp"

#include <algorithm>
#include <system_error>

#include "plumewise/core/manifest/manifest_loading.hpp"

namespace plumewise::core::manifest {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& message) { throw discovery_failure(message); }

// A path that cannot be resolved, such as a missing one, is returned as given instead of failing.
fs::path canonical_or_self(const fs::path& path) {
    std::error_code error;
    fs::path canonical = fs::canonical(path, error);
    return error ? path : canonical;
}

fs::path joined_unless_absolute(const fs::path& folder, const fs::path& path) {
    return path.is_absolute() ? path : folder / path;
}

// The canonical path of the manifest that a `manifests` entry names: the file itself, or the
// manifest inside the folder it names.
fs::path composed_manifest_path(const std::string& name, const fs::path& entry_path) {
    std::error_code error;
    fs::path canonical = fs::canonical(entry_path, error);
    if (error)
        fail("Failed to load composed Manifest '" + name + "' at " + entry_path.string() + ": " + error.message());
    // If the type cannot be determined this also returns the path itself, and a problem with it is
    // left to the load.
    if (!fs::is_directory(canonical, error)) return canonical;
    fs::path inside = fs::canonical(canonical / model::kProjectManifestFileName, error);
    if (error) fail("Failed to load composed Manifest '" + name + "': " + error.message());
    return inside;
}

// The text starts at the repeated manifest, not at the root: chain A, B, C with B repeated gives
// "B -> C -> B".
std::string cycle_text(const std::vector<fs::path>& chain, const fs::path& repeated) {
    std::string text;
    for (auto it = std::find(chain.begin(), chain.end(), repeated); it != chain.end(); ++it)
        text += it->string() + " -> ";
    return text + repeated.string();
}

ProjectManifest load_composed(const std::string& name, const fs::path& path) {
    return with_context("Failed to load composed Manifest '" + name + "': ", [&] { return load_project_manifest(path); });
}

// Null when any level of the settings is absent; otherwise a pointer into `manifest`, which must
// outlive its use.
const std::map<std::string, fs::path>* composed_entries(const ProjectManifest& manifest) {
    if (!manifest.tool || !manifest.tool->plumewise || !manifest.tool->plumewise->manifests) return nullptr;
    return &*manifest.tool->plumewise->manifests;
}

}  // namespace

void load_composed_manifests(const ProjectManifest& root, const fs::path& project_root, const ManifestVisitor& visit) {
    // The root goes into both `chain` and `visited`, so an entry that leads back to it is reported
    // as a cycle.
    const fs::path root_path = canonical_or_self(project_root / model::kProjectManifestFileName);
    CompositionState state{.chain = {root_path}, .visited = {root_path}};
    compose_manifests_recursive(root, project_root, visit, state);
}

void compose_manifests_recursive(const ProjectManifest& manifest, const fs::path& folder, const ManifestVisitor& visit,
                                 CompositionState& state) {
    visit(manifest, folder);
    const auto* entries = composed_entries(manifest);
    if (entries == nullptr) return;
    for (const auto& [name, path] : *entries) {
        // A relative entry starts from the folder of the manifest that names it, not from the
        // project root.
        const fs::path manifest_path = composed_manifest_path(name, joined_unless_absolute(folder, path));
        // Must come before the `visited` test: manifests on the chain are in `visited` too, and a
        // cycle would otherwise be skipped silently.
        if (std::find(state.chain.begin(), state.chain.end(), manifest_path) != state.chain.end())
            fail("Manifest composition cycle: " + cycle_text(state.chain, manifest_path));
        // When B and C both compose D, D is loaded and visited under B and skipped under C.
        if (!state.visited.insert(manifest_path).second) continue;

        const ProjectManifest composed = load_composed(name, manifest_path);
        const fs::path composed_folder = manifest_path.parent_path();
        if (composed_folder.empty()) fail("Composed Manifest '" + manifest_path.string() + "' has no parent directory");

        // `chain` holds only the manifests currently being descended into, so the path is removed
        // again once its subtree is done.
        state.chain.push_back(manifest_path);
        compose_manifests_recursive(composed, composed_folder, visit, state);
        state.chain.pop_back();
    }
}

void ManifestRepositoryMerge::visit(const ProjectManifest& manifest, const fs::path& folder) {
    if (!manifest.tool || !manifest.tool->plumewise || !manifest.tool->plumewise->repositories) return;
    for (const RepositoryDefinition& written : *manifest.tool->plumewise->repositories) merge(written, folder);
}

void ManifestRepositoryMerge::merge(const RepositoryDefinition& written, const fs::path& folder) {
    RepositoryDefinition resolved = written;
    // Resolving local paths first lets different spellings compare equal: "../skills" from /p/a
    // and "skills" from /p both become /p/skills.
    if (auto* local = std::get_if<LocalConnection>(&resolved.connection))
        local->path = canonical_or_self(joined_unless_absolute(folder, local->path)).string();

    // A discovery failure is a configuration error.
    const toml::Table serialised =
        toml::write_error_as(ServiceError::Kind::Config, "Repository '" + written.name + "' cannot be compared: ",
                             [&] { return repository_definition_table(resolved); });

    // The comparison uses the serialised tables of the resolved definitions. An equal repeat is
    // dropped, so the first one visited keeps its place in the order.
    if (const auto first = seen_.find(written.name); first != seen_.end()) {
        if (first->second.serialised == serialised) return;
        fail("Repository '" + written.name + "' is defined differently by " + first->second.folder.string() + " and " +
             folder.string() + "; give one of them another name");
    }
    // The folder is kept so that a later conflict can name both places.
    seen_.emplace(written.name, FirstDefinition{std::move(serialised), folder});
    // The project's own entries stay as written, so that saving them back keeps relative paths.
    repositories_.push_back(folder == project_root_ ? written : std::move(resolved));
}

}  // namespace plumewise::core::manifest
