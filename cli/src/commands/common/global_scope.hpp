#pragma once

// What the global forms of the lifecycle commands share on the command side: where
// global-skills.lock is, and how the core's refusals become command errors.

#include <filesystem>

#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/core/model/errors.hpp"
#include "plumewise/core/project_apply/global_guards.hpp"

namespace plumewise::cli {

/// The path of global-skills.lock. Throws CliError Config "Failed to resolve global lock path:
/// {error}".
std::filesystem::path resolve_global_lock_path();

/// The result of `call`: a refusal of the request becomes CliError Validation, any other core
/// error CliError Service.
template <typename Call>
auto global_call(Call call) {
    try {
        return call();
    } catch (const core::project_apply::GlobalRequestRefusal& refusal) {
        throw CliError::validation(refusal.what());
    } catch (const core::ServiceError& error) {
        throw CliError::service(error);
    }
}

}  // namespace plumewise::cli
