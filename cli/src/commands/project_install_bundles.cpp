/*
 * Finds out whether a project has bundles and turns the handled read and parse failures into a
 * CliError through fail. The manifest check runs on each call, and the lock check joins it only
 * for an exactly locked install. As a project with bundles is refused, the vector is empty
 * whenever the call returns.
 */
#include "commands/project_install_bundles.hpp"

#include <system_error>

#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/core/bundles/bundle_declarations.hpp"
#include "plumewise/core/lock/lock_error.hpp"
#include "plumewise/core/lock/project_lock.hpp"
#include "plumewise/core/model/errors.hpp"
#include "plumewise/core/model/project_files.hpp"
#include "plumewise/core/toml/error.hpp"
#include "plumewise/framework/files/read_file.hpp"

namespace plumewise::cli {

namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(core::ServiceError error) { throw CliError::service(std::move(error)); }

// Reading and parsing have separate try blocks because they map to different errors: a file
// failure becomes Io, a TOML failure Config.
bool declares_bundles(const fs::path& project_root) {
    std::string text;
    try {
        text = framework::files::read_file(project_root / core::kProjectManifestFileName);
    } catch (const fs::filesystem_error& error) {
        fail(core::ServiceError::io(core::IoError(error.code(), error.what())));
    }
    try {
        return !core::bundles::deserialize_bundle_declarations(text).bundles.empty();
    } catch (const core::toml::TomlReadError& error) {
        fail(core::ServiceError::config(std::string("Failed to load bundle declarations: ") + error.what()));
    }
}

bool locks_bundles(const fs::path& project_root) {
    const fs::path lock_path = project_root / core::kLockFileName;
    std::error_code ignored;
    // A project without a lock file has no locked bundles, so nothing is loaded and no error is
    // raised.
    if (!fs::exists(lock_path, ignored)) return false;
    try {
        return !core::lock::ProjectLock::load(lock_path).bundles.empty();
    } catch (const core::lock::LockError& error) {
        fail(core::ServiceError::config(std::string("Failed to load skills.lock: ") + error.what()));
    }
}

}  // namespace

std::vector<BundleMemberRecord> bundle_members_for_install(const fs::path& project_root, bool exactly_locked) {
    // Runs even when the lock decides, so a broken manifest is reported before the lock is looked
    // at.
    const bool declared = declares_bundles(project_root);
    const bool has_bundles = exactly_locked ? locks_bundles(project_root) : declared;
    if (has_bundles) fail(core::ServiceError::invalid_operation("bundle restore at install is not available yet"));
    return {};
}

}  // namespace plumewise::cli
