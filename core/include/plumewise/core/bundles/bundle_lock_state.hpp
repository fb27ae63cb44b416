#pragma once

#include <filesystem>

#include "plumewise/core/bundles/bundle_declarations.hpp"
#include "plumewise/core/lock/project_lock.hpp"

namespace plumewise::core {

/// What a project declares and locks about its bundles.
struct BundleLockState {
    bundles::BundleDeclarations declarations;
    ProjectLock lock;
};

/// The manifest's bundle declarations and the lock, or an empty lock when there is none. Throws
/// ServiceError: Io for an unreadable manifest, Config "Failed to load bundle declarations: {error}"
/// or "Failed to load skills.lock: {error}".
BundleLockState load_bundle_lock_state(const std::filesystem::path& manifest_path,
                                       const std::filesystem::path& lock_path);

}  // namespace plumewise::core
