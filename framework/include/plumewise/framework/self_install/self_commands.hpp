#pragma once

#include <string>
#include <vector>

#include "plumewise/framework/spec/command_spec.hpp"

namespace plumewise::framework::self_install {

/// One command of the `self` group: its path segment and declaration.
struct SelfSubcommand {
    std::string name;
    spec::CommandSpec spec;
};

/// The `self` group.
spec::GroupSpec self_group_spec();

/// `install`, `update`, `rollback`, `uninstall` and `status`, in this order.
std::vector<SelfSubcommand> self_subcommands();

/// The declaration of `self install`, also used for the root `install` command.
spec::CommandSpec self_install_spec();

}  // namespace plumewise::framework::self_install
