/*
 * Turns validated arguments into the ManagedArgs record and builds command specs that share one
 * category and one --json flag. The argument names looked up here are plain strings that must
 * match the declared names.
 */
#include "plumewise/cli/commands/command_input.hpp"
#include "plumewise/cli/commands/managed_commands.hpp"

namespace plumewise::cli {

ManagedArgs ManagedArgs::from_arg_matches(const framework::ValidatedArgs& args) {
    return ManagedArgs{.hook = arg_text(args, "hook"),
                       .json = arg_flag(args, "json"),
                       .report = arg_flag(args, "report"),
                       .timer = arg_flag(args, "timer"),
                       .system = arg_flag(args, "system")};
}

// The caller supplies only what differs between commands; the strings and examples are taken by
// value and moved into the spec. The result declares just `json`, so a command with further
// options has to add them to args itself.
framework::CommandSpec managed_command_args(std::string summary, std::string syntax, std::vector<std::string> examples) {
    return framework::CommandSpec{.summary = std::move(summary),
                                  .syntax = std::move(syntax),
                                  .examples = std::move(examples),
                                  .category = "managed",
                                  .args = {framework::ArgSpec{.name = "json",
                                                              .kind = framework::ArgKind::Flag,
                                                              .value_type = framework::ValueType::boolean(),
                                                              .help = "Output in JSON format"}}};
}

}  // namespace plumewise::cli
