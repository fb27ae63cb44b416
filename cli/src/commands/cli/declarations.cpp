/*
 * Declares the cli doctor command with its help text and registers it with the application
 * builder, its body made from the options reader and cli_doctor_command.
 */
#include "commands/cli/declarations.hpp"

#include "commands/cli/doctor.hpp"
#include "commands/common/declaration_parts.hpp"

namespace plumewise::cli::cli {

namespace {

using namespace declaration;

framework::spec::CommandSpec doctor_spec() {
    return framework::spec::CommandSpec{
        .summary = "Diagnose Plumewise configuration and environment",
        .syntax = "cli doctor [OPTIONS]",
        .examples = {"plumewise cli doctor", "plumewise cli doctor --json"},
        .category = "setup",
        .help_order = 10,
        .args = {flag("json", "Output results as JSON")},
    };
}

}  // namespace

// The declaration sets uses_service because the body asks the context for the service before it
// builds any row. The path starts with "cli", so that group has to exist by the time this runs.
void declare_commands(framework::app::AppBuilder& builder, const std::shared_ptr<context::CliContext>& context) {
    register_commands(builder,
                      {registration::CommandDeclaration{.path = framework::command::CommandPath::of({"cli", "doctor"}),
                                                        .spec = doctor_spec(),
                                                        .uses_service = true,
                                                        .make_body = bind_body(read_cli_doctor_options, cli_doctor_command)}},
                      context);
}

}  // namespace plumewise::cli::cli

