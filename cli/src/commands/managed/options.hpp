#pragma once

// The options record of the `managed` commands and how their handlers read it.

#include <optional>
#include <string>

#include "commands/common/command_input.hpp"

namespace plumewise::cli::managed {

/// The options of all five `managed` commands; a name the command does not declare reads as
/// absent or false.
struct ManagedArgs {
    std::optional<std::string> hook;
    bool json = false;
    bool report = false;
    bool timer = false;
    bool system = false;

    static ManagedArgs from_arg_matches(const framework::spec::ValidatedArgs& args);

    bool operator==(const ManagedArgs&) const = default;
};

ManagedArgs read_managed_args(const common::CommandInput& input);

}  // namespace plumewise::cli::managed
