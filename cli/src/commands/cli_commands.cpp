/*
 * Declares the `cli doctor` command and registers it with the application builder. Registration
 * ties together the command path, its spec, the reader that builds the options and the body that
 * runs on them.
 */
#include "plumewise/cli/commands/cli_commands.hpp"

#include "plumewise/cli/doctor/project_doctor.hpp"

namespace plumewise::cli {

namespace {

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

// The name looked up here has to match the flag declared in doctor_spec, or `--json` would read as
// false. `inputs` arrives by value, so its scope and context can be moved out.
CliDoctorOptions cli_doctor_options(const framework::ValidatedArgs& args, HandlerInputs inputs) {
    return CliDoctorOptions{
        .scope = std::move(inputs.scope), .json = arg_flag(args, "json"), .context = std::move(inputs.context)};
}

void declare_cli_commands(framework::AppBuilder& builder, const std::shared_ptr<CliContext>& context) {
    register_command(builder,
                     scoped_command(framework::CommandPath::of({"cli", "doctor"}), doctor_spec(), true,
                                    cli_doctor_options, cli_doctor_command),
                     context);
}

}  // namespace plumewise::cli
