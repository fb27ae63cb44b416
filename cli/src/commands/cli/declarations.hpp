#pragma once

// The program's own commands in the `cli` group beside the framework's built-ins there: `cli
// doctor`, which takes the place of the framework's doctor (its body is cli_doctor_command, in
// commands/cli/doctor.hpp). The built-ins `cli completion` and `cli spec` are the framework's:
// framework/src/completion/ and framework/src/command_surface/, registered under the group by
// framework/src/builtins/register_builtins.cpp.

#include <memory>

#include "commands/cli/options.hpp"
#include "plumewise/framework/app/app_builder.hpp"

namespace plumewise::cli::cli {

/// Registers `cli doctor` under the already declared group `cli`.
void declare_commands(framework::app::AppBuilder& builder, const std::shared_ptr<context::CliContext>& context);

}  // namespace plumewise::cli::cli

