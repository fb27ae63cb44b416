/*
 * Maps the validated command-line arguments to the options record by option name.
 */
#include "commands/managed/options.hpp"

namespace plumewise::cli::managed {

// Designated initializers must follow the order in which ManagedArgs declares its fields, so
// reordering the fields means reordering these lines.
ManagedArgs ManagedArgs::from_arg_matches(const framework::spec::ValidatedArgs& args) {
    return ManagedArgs{.hook = common::arg_text(args, "hook"),
                       .json = common::arg_flag(args, "json"),
                       .report = common::arg_flag(args, "report"),
                       .timer = common::arg_flag(args, "timer"),
                       .system = common::arg_flag(args, "system")};
}

ManagedArgs read_managed_args(const common::CommandInput& input) { return ManagedArgs::from_arg_matches(input.args); }

}  // namespace plumewise::cli::managed
