/*
 * Builds the project-relative text that names a bundle's archive and turns recorded text back into
 * a path, with the containment check made before the restoring variant asks whether the file
 * exists.
 */
#include "plumewise/core/bundles/bundle_artifact_path.hpp"

#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/path_safety.hpp"

namespace plumewise::core::bundles {

namespace fs = std::filesystem;

// Id `demo` with version `1.2.0` gives `.plumewise/bundles/demo-1.2.0.zip`.
std::string bundle_artifact_text(std::string_view bundle_id, std::string_view version) {
    return ".plumewise/bundles/" + std::string(bundle_id) + "-" + std::string(version) + ".zip";
}

fs::path resolve_bundle_artifact(const fs::path& project_root, std::string_view recorded) {
    const auto refuse = [&] {
        return ServiceError::config("Bundle artifact path '" + std::string(recorded) +
                                    "' must be a relative path inside the project");
    };
    const fs::path relative(recorded);
    // Must come before the join: joining an absolute right-hand path drops the left one, so
    // `/tmp/a.zip` would replace the project root.
    if (relative.has_root_path()) throw refuse();
    const fs::path artifact = project_root / relative;
    try {
        // Called for its exception alone; the caller gets the joined path, not a resolved one.
        model::resolve_path_within_root(artifact, project_root);
    } catch (const model::PathSecurityError&) {
        throw refuse();
    }
    return artifact;
}

fs::path resolve_restorable_bundle_artifact(const fs::path& project_root, std::string_view recorded) {
    fs::path artifact = resolve_bundle_artifact(project_root, recorded);
    std::error_code error;
    // With the error_code overload a failed status query also yields false, so it is reported as a
    // missing archive.
    if (!fs::exists(artifact, error)) {
        throw ServiceError::config("Bundle archive " + std::string(recorded) +
                                   " is missing; commit the project's .plumewise/bundles/ folder with "
                                   "skill-project.toml and skills.lock, or add the bundle again with `plumewise "
                                   "bundle add <archive>`");
    }
    return artifact;
}

}  // namespace plumewise::core::bundles
