#pragma once

// How the core's project and global changes report to a command: a refusal of the request is a
// validation error, any other core error a service error.

#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/core/model/errors.hpp"
#include "plumewise/core/project_apply/request_refusal.hpp"

namespace plumewise::cli {

/// The result of `call`: a refusal of the request becomes CliError Validation, any other core
/// error CliError Service.
template <typename Call>
auto change_call(Call call) {
    try {
        return call();
    } catch (const core::project_apply::RequestRefusal& refusal) {
        throw CliError::validation(refusal.what());
    } catch (const core::ServiceError& error) {
        throw CliError::service(error);
    }
}

}  // namespace plumewise::cli
