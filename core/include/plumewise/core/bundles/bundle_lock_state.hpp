#pragma once

#include <filesystem>
#include <memory>

#include "plumewise/core/bundles/bundle_declarations.hpp"
#include "plumewise/core/lock/project_lock.hpp"
#include "plumewise/core/manifest/project_manifest.hpp"

namespace plumewise::core::bundles {

/// What a project declares and locks about its bundles.
struct BundleLockState {
    bundles::BundleDeclarations declarations;
    lock::ProjectLock lock;
};

/// The manifest's bundle declarations and the lock, or an empty lock when there is none. Throws
/// ServiceError: Io for an unreadable manifest, Config "Failed to load bundle declarations: {error}"
/// or "Failed to load skills.lock: {error}".
BundleLockState load_bundle_lock_state(const std::filesystem::path& manifest_path,
                                       const std::filesystem::path& lock_path);

/// Saves `lock` at `lock_path`. Throws ServiceError Config "Failed to save skills.lock: {error}".
void save_project_lock(const lock::ProjectLock& lock, const std::filesystem::path& lock_path);

/// What every bundle operation starts from: the project's manifest, its bundle declarations and
/// its lock. A value: a change works on a copy and hands both to the commit.
struct ProjectBundleState {
    manifest::ProjectManifest manifest;
    bundles::BundleDeclarations declarations;
    lock::ProjectLock lock;
};

/// The state of the project at `project_root`; a missing skills.lock gives an empty lock. Throws
/// ServiceError: Config "Failed to load skill-project.toml: {error}", then the failures of
/// load_bundle_lock_state.
ProjectBundleState load_project_bundle_state(const std::filesystem::path& project_root);

/// The same state for a step that only looks at it: the manifest and the lock shared with every
/// other reader of the same texts instead of copied.
struct SharedProjectBundleState {
    std::shared_ptr<const manifest::ProjectManifest> manifest;
    bundles::BundleDeclarations declarations;
    std::shared_ptr<const lock::ProjectLock> lock;
};

/// load_project_bundle_state, shared; the same failures in the same order.
SharedProjectBundleState load_shared_project_bundle_state(const std::filesystem::path& project_root);

}  // namespace plumewise::core::bundles
