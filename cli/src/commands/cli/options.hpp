#pragma once

// The options records of the `cli` commands and how their handlers read them.

#include <memory>

#include "commands/common/command_input.hpp"

namespace plumewise::cli::cli {

struct CliDoctorOptions {
    common::GlobalScope scope;
    bool json = false;
    std::shared_ptr<context::CliContext> context;
};

CliDoctorOptions read_cli_doctor_options(const common::CommandInput& input);

}  // namespace plumewise::cli::cli
