#include "commands/common/global_scope.hpp"

#include <string>

#include "plumewise/core/lock/global_lock.hpp"
#include "plumewise/core/lock/lock_error.hpp"

namespace plumewise::cli {

std::filesystem::path resolve_global_lock_path() {
    try {
        return core::lock::global_lock_path();
    } catch (const core::lock::LockError& error) {
        throw CliError::config(std::string("Failed to resolve global lock path: ") + error.what());
    }
}

}  // namespace plumewise::cli
