#include "commands/managed/options.hpp"

namespace plumewise::cli::managed {

ManagedArgs ManagedArgs::from_arg_matches(const framework::spec::ValidatedArgs& args) {
    return ManagedArgs{.hook = arg_text(args, "hook"),
                       .json = arg_flag(args, "json"),
                       .report = arg_flag(args, "report"),
                       .timer = arg_flag(args, "timer"),
                       .system = arg_flag(args, "system")};
}

ManagedArgs read_managed_args(const CommandInput& input) { return ManagedArgs::from_arg_matches(input.args); }

}  // namespace plumewise::cli::managed
