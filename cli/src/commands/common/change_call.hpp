#pragma once

// How the core's project and global changes report to a command: a refusal of the request is a
// validation error; any other core error goes on as it is.

#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/core/project_apply/request_refusal.hpp"

namespace plumewise::cli::common {

/// The result of `call`: a refusal of the request becomes CliError Validation.
template <typename Call>
auto change_call(Call call) {
    try {
        return call();
    } catch (const core::project_apply::RequestRefusal& refusal) {
        throw json_boundary::CliError::validation(refusal.what());
    }
}

}  // namespace plumewise::cli::common
