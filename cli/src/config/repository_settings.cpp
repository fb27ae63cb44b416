/*
 * Gathers repository definitions from the user's global file and from the project manifest with
 * those it composes, and merges them by name. The user's list is read first and is the whole
 * answer outside a project. Inside one, a user entry replaces the project entries of the same
 * name. A separate query returns just the manifest's own entries, without the composed or global
 * ones.
 */
#include "plumewise/cli/config/repository_settings.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>

#include "plumewise/cli/config/project_settings.hpp"
#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/core/lock/global_lock.hpp"
#include "plumewise/core/manifest/manifest_composition.hpp"
#include "plumewise/core/toml/error.hpp"
#include "plumewise/core/toml/node.hpp"
#include "plumewise/core/toml/parse.hpp"

namespace plumewise::cli {

namespace {

// Beside the global lock file, in the product's configuration folder.
std::optional<std::filesystem::path> global_repositories_toml_path() {
    try {
        // A location that cannot be determined becomes an empty optional, which the loader treats
        // like a file that does not exist.
        return core::global_lock_path().parent_path() / "repositories.toml";
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::vector<RepositoryDefinition> parse_repositories_toml(const std::string& text) {
    const ::toml::table document = core::toml::parse_toml(text);
    std::vector<RepositoryDefinition> definitions;
    const ::toml::array* entries = document["repositories"].as_array();
    // A missing "repositories" key, or one that is not an array, means no definitions rather than
    // an error.
    if (entries == nullptr) return definitions;
    for (const ::toml::node& entry : *entries) {
        definitions.push_back(core::manifest::read_repository_definition(core::toml::Node(entry)));
    }
    return definitions;
}

std::vector<RepositoryDefinition> own_definitions(const core::manifest::ProjectManifest& manifest) {
    // The tool table, its plumewise section and the repository list are each optional, so each is
    // tested before the next is reached.
    if (!manifest.tool || !manifest.tool->plumewise || !manifest.tool->plumewise->repositories) return {};
    return *manifest.tool->plumewise->repositories;
}

// The repositories of the manifest and of every manifest it composes.
std::vector<RepositoryDefinition> collect_manifest_repositories(const LoadedManifest& loaded) {
    const std::filesystem::path folder = loaded.path.has_parent_path() ? loaded.path.parent_path() : ".";
    // The merge object collects through the visitor while the manifests are walked, so its list is
    // complete only once the walk has returned. It has to outlive that call.
    core::manifest::ManifestRepositoryMerge merge(folder);
    try {
        core::manifest::load_composed_manifests(loaded.manifest, folder, merge.visitor());
    } catch (const core::manifest::ManifestDiscoveryError& error) {
        throw CliError::config(error.what());
    }
    return merge.repositories();
}

}  // namespace

std::vector<RepositoryDefinition> load_repository_definitions() {
    std::vector<RepositoryDefinition> user = load_global_repositories();
    const std::optional<LoadedManifest> loaded = load_project_manifest_cwd();
    if (!loaded) return user;
    std::vector<RepositoryDefinition> merged = collect_manifest_repositories(*loaded);
    // Project entries that share a name with a user entry are dropped before the user list is
    // appended. Project a, b with user b, c gives a, the user's b, c. The names must be compared
    // before the append below moves the user entries out.
    std::erase_if(merged, [&](const RepositoryDefinition& project) {
        return std::any_of(user.begin(), user.end(), [&](const auto& mine) { return mine.name == project.name; });
    });
    merged.insert(merged.end(), std::make_move_iterator(user.begin()), std::make_move_iterator(user.end()));
    return merged;
}

std::vector<RepositoryDefinition> load_global_repositories() {
    const std::optional<std::filesystem::path> path = global_repositories_toml_path();
    std::error_code error;
    // No file is the normal state of a user without global repositories. An existence check that
    // fails is treated the same way, since the error code keeps it from throwing.
    if (!path || !std::filesystem::exists(*path, error)) return {};
    std::ifstream file(*path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    if (!file && !file.eof()) throw CliError::config("IO error: cannot read " + path->string());
    try {
        return parse_repositories_toml(text.str());
    } catch (const core::toml::TomlReadError& failure) {
        // The parse failure is rewrapped with the file's path, because the TOML error was raised
        // from text alone and parsing was never given the path.
        throw CliError::config("Configuration error: Failed to parse " + path->string() + ": " + failure.what());
    }
}

std::vector<RepositoryDefinition> load_project_manifest_for_repos() {
    const std::optional<LoadedManifest> loaded = load_project_manifest_cwd();
    // No project at all and a project without repositories both give an empty list, so callers
    // cannot tell them apart here.
    return loaded ? own_definitions(loaded->manifest) : std::vector<RepositoryDefinition>{};
}

}  // namespace plumewise::cli
