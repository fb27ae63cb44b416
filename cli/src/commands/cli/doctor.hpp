#pragma once

#include "commands/cli/options.hpp"

namespace plumewise::cli::cli {

/// The body of `cli doctor`: creates the shared service (its failure ends the command before any
/// row), prints the report in text or JSON form (the product's own rows, then one per install
/// check of the application), then fails with CliError Config when the skills
/// directory is not usable. Warnings never fail it. Secrets are never printed: only whether the
/// API key and the repositories' token variables are set.
void cli_doctor_command(const CliDoctorOptions& options);

}  // namespace plumewise::cli::cli
