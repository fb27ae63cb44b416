/*
 * Loads the bundle declarations from a project manifest together with its lock, and saves the
 * lock. load_bundle_lock_state takes the two paths as given, while
 * load_shared_project_bundle_state derives them from the project root and loads the manifest
 * itself as well. load_project_bundle_state runs that shared load and then dereferences its
 * manifest and lock. In both loads the declarations are read before the lock, so when both files
 * are broken the manifest's failure is the one reported.
 */
#include "plumewise/core/bundles/bundle_lock_state.hpp"

#include <string>

#include "plumewise/core/lock/existing_lock.hpp"
#include "plumewise/core/manifest/manifest_loading.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/project_files.hpp"
#include "plumewise/core/model/read_text_file.hpp"
#include "plumewise/core/toml/error.hpp"

namespace plumewise::core::bundles {
namespace fs = std::filesystem;

namespace {

// A read error becomes a Config error with this prefix, whichever loader asked for the
// declarations.
BundleDeclarations read_declarations(const fs::path& manifest_path) {
    return toml::read_error_as(ServiceError::Kind::Config, "Failed to load bundle declarations: ", [&] {
        return bundles::deserialize_bundle_declarations(model::read_text_file(manifest_path));
    });
}

}  // namespace

BundleLockState load_bundle_lock_state(const fs::path& manifest_path, const fs::path& lock_path) {
    BundleLockState state{.declarations = {}, .lock = {}};
    state.declarations = read_declarations(manifest_path);
    state.lock = lock::load_lock_or_create(lock_path);
    return state;
}

void save_project_lock(const lock::ProjectLock& lock, const fs::path& lock_path) {
    with_context("Failed to save skills.lock: ", [&] { lock.save(lock_path); });
}

ProjectBundleState load_project_bundle_state(const fs::path& project_root) {
    SharedProjectBundleState state = load_shared_project_bundle_state(project_root);
    return {*state.manifest, std::move(state.declarations), *state.lock};
}

SharedProjectBundleState load_shared_project_bundle_state(const fs::path& project_root) {
    const fs::path manifest_path = project_root / model::kProjectManifestFileName;
    SharedProjectBundleState state;
    state.manifest = with_context("Failed to load skill-project.toml: ",
                                  [&] { return manifest::load_shared_project_manifest(manifest_path); });
    // The declarations come from their own read of the manifest text, not from the manifest object
    // loaded above.
    state.declarations = read_declarations(manifest_path);
    state.lock = lock::load_shared_lock_or_create(project_root / model::kLockFileName);
    return state;
}

}  // namespace plumewise::core::bundles
