/*
 * Gathers the doctor options from two places: the scope from the global options, `json` from the
 * command's own arguments.
 */
#include "commands/cli/options.hpp"

namespace plumewise::cli::cli {

CliDoctorOptions read_cli_doctor_options(const common::CommandInput& input) {
    const framework::spec::ValidatedArgs& args = input.args;
    return CliDoctorOptions{
        .scope = common::read_global_scope(input.invocation), .json = common::arg_flag(args, "json"), .context = input.context};
}

}  // namespace plumewise::cli::cli
