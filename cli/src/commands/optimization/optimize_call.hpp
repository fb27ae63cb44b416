#pragma once

#include <utility>

#include "plumewise/agents/skillopt/runs/optimize_error.hpp"
#include "plumewise/cli/json_boundary/cli_error.hpp"

namespace plumewise::cli::optimization {

/// The result of `call`, an OptimizeError it throws becoming the CliError of its kind: Config
/// ("Configuration error: ...") or Io ("IO error: ..."), both exit status 2.
template <typename Call>
auto optimize_call(Call call) -> decltype(call()) {
    using agents::skillopt::runs::OptimizeError;
    try {
        return call();
    } catch (const OptimizeError& error) {
        if (error.kind() == OptimizeError::Kind::Io) throw CliError::io(core::IoError(error.code(), error.what()));
        throw CliError::config(error.what());
    }
}

}  // namespace plumewise::cli::optimization
