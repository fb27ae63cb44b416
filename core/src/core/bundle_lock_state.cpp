/*
 * Gathers a project's bundle declarations and its lock in one value. The manifest is read first
 * and must exist; a missing lock leaves the freshly created one in place. TOML errors in the
 * manifest and lock errors become configuration errors that name their source.
 */
#include "plumewise/core/bundle_lock_state.hpp"

#include <string>

#include "core/read_text_file.hpp"
#include "plumewise/core/errors.hpp"
#include "plumewise/core/lock/lock_error.hpp"
#include "plumewise/core/toml/error.hpp"

namespace plumewise::core {
namespace fs = std::filesystem;

BundleLockState load_bundle_lock_state(const fs::path& manifest_path, const fs::path& lock_path) {
    BundleLockState state{.declarations = {}, .lock = ProjectLock::create()};
    try {
        state.declarations = bundles::deserialize_bundle_declarations(read_text_file(manifest_path));
    } catch (const toml::TomlReadError& error) {
        throw ServiceError::config(std::string("Failed to load bundle declarations: ") + error.what());
    }
    std::error_code error;
    // The link itself is tested, so a dangling symlink goes to the loader instead of counting as
    // no lock.
    if (fs::exists(fs::symlink_status(lock_path, error))) {
        try {
            state.lock = ProjectLock::load(lock_path);
        } catch (const LockError& failure) {
            throw ServiceError::config(std::string("Failed to load skills.lock: ") + failure.what());
        }
    }
    return state;
}

}  // namespace plumewise::core
