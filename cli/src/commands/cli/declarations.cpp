#include "commands/cli/declarations.hpp"

#include "commands/cli/doctor.hpp"
#include "commands/common/declaration_parts.hpp"

namespace plumewise::cli::cli {

namespace {

using namespace declaration;

framework::CommandSpec doctor_spec() {
    return framework::CommandSpec{
        .summary = "Diagnose Plumewise configuration and environment",
        .syntax = "cli doctor [OPTIONS]",
        .examples = {"plumewise cli doctor", "plumewise cli doctor --json"},
        .category = "setup",
        .help_order = 10,
        .args = {flag("json", "Output results as JSON")},
    };
}

}  // namespace

void declare_commands(framework::AppBuilder& builder, const std::shared_ptr<CliContext>& context) {
    register_commands(builder,
                      {CommandDeclaration{.path = framework::CommandPath::of({"cli", "doctor"}),
                                          .spec = doctor_spec(),
                                          .uses_service = true,
                                          .make_body = bind_body(read_cli_doctor_options, cli_doctor_command)}},
                      context);
}

}  // namespace plumewise::cli::cli

