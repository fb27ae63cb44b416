/*
 * Finds the project that encloses a starting path by searching upwards for its manifest, and
 * derives the root folder and lock file path from where it was found.
 */
#include "plumewise/core/manifest/project_location.hpp"

#include <string>
#include <utility>

#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/project_files.hpp"

namespace plumewise::core::manifest {

namespace fs = std::filesystem;

std::optional<ProjectLocation> find_project(const fs::path& start) {
    ManifestLocation manifest = find_project_manifest_upwards(start);
    if (!manifest.found) return std::nullopt;
    // A manifest path that is a bare file name has no parent, so the root becomes "." and the lock
    // path stays relative to the current directory.
    fs::path root = manifest.path.has_parent_path() ? manifest.path.parent_path() : fs::path(".");
    fs::path lock_path = root / model::kLockFileName;
    return ProjectLocation{std::move(root), std::move(manifest), std::move(lock_path)};
}

ProjectLocation locate_project(const fs::path& start, std::string_view not_found) {
    std::optional<ProjectLocation> location = find_project(start);
    if (!location) throw ServiceError::config(std::string(not_found));
    return std::move(*location);
}

}  // namespace plumewise::core::manifest
