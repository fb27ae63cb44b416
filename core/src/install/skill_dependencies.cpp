/*
 * Turns the dependencies in a manifest into requests, each with an origin, a skill id and groups.
 * A project's manifest goes straight through `collect_manifest_dependencies`; a skill package's
 * goes through `load_skill_dependencies`, which first refuses manifest composition and then
 * reinterprets local paths according to where the package itself came from. Beside a local folder
 * such paths are kept, inside a Git package they become subdirectories of the same repository, and
 * for other parents they are refused.
 */
#include "plumewise/core/install/skill_dependencies.hpp"

#include <string>
#include <string_view>

#include "plumewise/core/manifest/project_manifest.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/io_failure.hpp"
#include "plumewise/core/model/origin_equivalence.hpp"
#include "plumewise/core/model/version_requirement.hpp"

namespace plumewise::core::install {

namespace fs = std::filesystem;
using manifest::DependencySpec;
using placement::DependencyRequest;

namespace {

constexpr std::string_view kDefaultRepository = "default";

/// The folder a local parent was fetched from; none for any other parent, a local ZIP archive
/// included (its folder is not the package).
std::optional<fs::path> local_parent_folder(const std::optional<fs::path>& project_root, const model::Origin& parent) {
    // A null result here means the parent is of another kind, and the caller then treats local
    // dependencies as declared by fetched content.
    const auto* local = parent.get_if<model::LocalOrigin>();
    if (local == nullptr) return std::nullopt;
    fs::path path = local->path;
    // A relative parent path is taken from the project root when there is one, otherwise from the
    // current directory.
    if (!path.is_absolute()) {
        if (project_root) {
            path = *project_root / path;
        } else {
            std::error_code error;
            const fs::path current = fs::current_path(error);
            model::throw_if_failed(error);
            path = current / path;
        }
    }
    std::error_code ignored;
    // A failed check also reads as "not a directory", so a path that is missing or cannot be
    // examined gives none, just like an archive file.
    if (!fs::is_directory(path, ignored)) return std::nullopt;
    return path;
}

/// The repository subdirectory that `relative` names from the parent's own subdirectory; none for
/// the repository root.
std::optional<fs::path> git_dependency_subdir(const std::optional<fs::path>& parent_subdir, const fs::path& relative) {
    // The path is resolved by name alone, as a stack of components, without touching the disk.
    // From parent `skills/a`, the path `../b` pushes `skills` and `a`, pops `a` and pushes `b`,
    // giving `skills/b`; `../..` empties the stack and means the repository root.
    std::vector<fs::path> names;
    const auto walk = [&names](const fs::path& path) {
        for (const fs::path& part : path) {
            if (part.has_root_path()) throw ServiceError::validation("Git dependency subdirectories must be relative");
            if (part.empty() || part == ".") continue;  // a trailing separator gives an empty part
            if (part == "..") {
                // Checked at each step, not on the final path: from the repository root, `../x` is
                // refused at once, since the stack has nothing left to pop.
                if (names.empty()) throw ServiceError::validation("relative dependency path escapes its Git repository");
                names.pop_back();
                continue;
            }
            names.push_back(part);
        }
    };
    // The parent's subdirectory must be walked first, so that each `..` in the dependency's path
    // removes one of its components.
    if (parent_subdir) walk(*parent_subdir);
    walk(relative);
    if (names.empty()) return std::nullopt;
    fs::path subdir;
    for (const fs::path& name : names) subdir /= name;
    return subdir;
}

/// Where a local dependency of a package that was not fetched from a local folder is taken from.
model::Origin origin_beside_package(const std::string& id, const model::LocalOrigin& declared, const model::Origin& parent) {
    // Downloaded content must not choose a folder of the user's machine to copy or link.
    if (declared.editable || declared.path.has_root_path()) {
        throw ServiceError::validation("dependency '" + id +
                                       "' uses a local path outside its package; use a durable Git or repository origin");
    }
    // Only a Git parent offers a repository in which a relative path can be followed; a parent of
    // any other kind ends in the error below.
    const auto* git = parent.get_if<model::GitOrigin>();
    if (git == nullptr) {
        throw ServiceError::validation("dependency '" + id +
                                       "' uses a relative local path inside an archived package; use a durable Git or "
                                       "repository origin");
    }
    // Taking over the parent's URL and ref keeps the dependency in the same repository at the same
    // ref as the package that declares it.
    return model::GitOrigin{git->url, git->ref, git_dependency_subdir(git->subdir, declared.path)};
}

foundation::semver::VersionReq dependency_version(const std::string& id, const std::string& text) {
    return with_context("Invalid version '" + text + "' for " + id + ": ", [&] { return model::parse_version_requirement(text); });
}

// A bare version string is shorthand for the skill of that id in the default repository, with no
// groups. The inline form carries its own origin, whose local path is normalized against `base`,
// and its groups default to none.
DependencyRequest request_of(const std::string& id, const DependencySpec& spec, const fs::path& base) {
    if (const auto* version = std::get_if<std::string>(&spec.value)) {
        return {model::RepositoryOrigin{std::string(kDefaultRepository), id, dependency_version(id, *version)}, id, {}};
    }
    const auto& declared = std::get<DependencySpec::Inline>(spec.value);
    return {model::normalize_local_origin_path(declared.origin, base), id, declared.groups.value_or(std::vector<std::string>{})};
}

}  // namespace

std::vector<DependencyRequest> collect_manifest_dependencies(const manifest::ProjectManifest& manifest,
                                                             const fs::path& base) {
    std::vector<DependencyRequest> requests;
    if (!manifest.dependencies) return requests;
    requests.reserve(manifest.dependencies->entries.size());
    for (const auto& [id, spec] : manifest.dependencies->entries) requests.push_back(request_of(id, spec, base));
    return requests;
}

std::vector<DependencyRequest> reject_skill_manifest_composition(const manifest::ProjectManifest& manifest,
                                                                 const fs::path& base) {
    // Every optional level is tested before it is read; a composition list that is present but
    // empty is allowed.
    const bool composes = manifest.tool && manifest.tool->plumewise && manifest.tool->plumewise->manifests &&
                          !manifest.tool->plumewise->manifests->empty();
    if (composes) {
        throw ServiceError::validation("Manifest composition is only supported in project manifests, not skill packages");
    }
    return collect_manifest_dependencies(manifest, base);
}

std::vector<DependencyRequest> load_skill_dependencies(const std::optional<fs::path>& project_root,
                                                       const manifest::ProjectManifest& manifest,
                                                       const fs::path& skill_dir, const model::Origin& parent) {
    const std::optional<fs::path> parent_folder = local_parent_folder(project_root, parent);
    // Composition is refused before any dependency is read. `skill_dir` serves as the base only
    // when the parent is not a local folder, and local origins built on it are replaced in the
    // loop below.
    std::vector<DependencyRequest> requests = reject_skill_manifest_composition(manifest, parent_folder.value_or(skill_dir));
    // Beside a local folder a relative path stays what it says.
    if (parent_folder || !manifest.dependencies) return requests;
    for (DependencyRequest& request : requests) {
        // The lookup cannot miss, because the requests were built from these same entries under
        // the same ids.
        const DependencySpec& spec = manifest.dependencies->entries.at(request.skill_id);
        const auto* declared = std::get_if<DependencySpec::Inline>(&spec.value);
        const auto* local = declared != nullptr ? declared->origin.get_if<model::LocalOrigin>() : nullptr;
        // The path comes from the manifest's declaration, not from the request, whose origin has
        // already been normalized against `skill_dir`. The rules for relative paths need it as the
        // package wrote it.
        if (local != nullptr) request.origin = origin_beside_package(request.skill_id, *local, parent);
    }
    return requests;
}

}  // namespace plumewise::core::install
