#pragma once

// The engines' named errors as the command errors they end a command with, converted in this one
// place for the command line and for tool calls alike.

#include <exception>

namespace plumewise::cli::run_end {

/// The CliError an engine error ends a command with: an evaluation failure a configuration error,
/// an optimiser failure an I/O error of kind Io and else a configuration error, a refused add
/// source and a core request error the error of its kind, a refused request a validation error. Any other error as it is.
std::exception_ptr as_command_error(const std::exception_ptr& error);

}  // namespace plumewise::cli::run_end
