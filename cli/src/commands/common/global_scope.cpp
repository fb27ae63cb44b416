/*
 * Asks the core for the global lock path and turns a core ServiceError into a configuration error
 * of the CLI that keeps its detail; other exceptions pass through unchanged.
 */
#include "commands/common/global_scope.hpp"

#include <string>

#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/core/lock/global_lock.hpp"
#include "plumewise/core/errors/errors.hpp"

namespace plumewise::cli::common {

std::filesystem::path resolve_global_lock_path() {
    try {
        return core::lock::global_lock_path();
    } catch (const core::ServiceError& error) {
        throw json_boundary::CliError::config("Failed to resolve global lock path: " + error.detail());
    }
}

}  // namespace plumewise::cli::common
