#pragma once

// The program's own commands in the `cli` group beside the framework's built-ins there: `cli
// doctor`, which takes the place of the framework's doctor.

#include <memory>

#include "plumewise/cli/commands/command_input.hpp"
#include "plumewise/framework/app/app_builder.hpp"

namespace plumewise::cli {

struct CliDoctorOptions {
    GlobalScope scope;
    bool json = false;
    std::shared_ptr<CliContext> context;
};

CliDoctorOptions read_cli_doctor_options(const CommandInput& input);

/// Registers `cli doctor` under the already declared group `cli`.
void declare_cli_commands(framework::AppBuilder& builder, const std::shared_ptr<CliContext>& context);

}  // namespace plumewise::cli
