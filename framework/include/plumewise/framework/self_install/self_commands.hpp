#pragma once

#include <string>
#include <vector>

#include "plumewise/framework/spec/command_spec.hpp"

namespace plumewise::framework {

/// One command of the `self` group: its path segment and declaration.
struct SelfSubcommand {
    std::string name;
    CommandSpec spec;
};

/// The `self` group.
GroupSpec self_group_spec();

/// `install`, `update`, `rollback`, `uninstall` and `status`, in this order.
std::vector<SelfSubcommand> self_subcommands();

/// The declaration of `self install`, also used for the root `install` command.
CommandSpec self_install_spec();

}  // namespace plumewise::framework
