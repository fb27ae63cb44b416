#pragma once

#include <utility>

#include "plumewise/agents/skillopt/config/skillopt_error.hpp"
#include "plumewise/cli/json_boundary/cli_error.hpp"

namespace plumewise::cli::optimization {

/// The result of `call`, a SkilloptError it throws becoming the CliError of its kind: Io ("IO
/// error: ...") or else a configuration error ("Configuration error: ..."), both exit status 2.
template <typename Call>
auto optimize_call(Call call) -> decltype(call()) {
    using agents::skillopt::config::SkilloptError;
    try {
        return call();
    } catch (const SkilloptError& error) {
        if (error.kind() == SkilloptError::Kind::Io) throw json_boundary::CliError::io(core::IoError(error.code(), error.what()));
        throw json_boundary::CliError::config(error.what());
    }
}

}  // namespace plumewise::cli::optimization
